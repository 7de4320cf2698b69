"""Studies on a LocalCluster of two worker processes: the rows are the single runs'."""
import csv
import os
import subprocess

import distributed
import numpy as np
import pytest

import tepidor
import tepidor.plot
import tepidor.study
from conftest import EXAMPLES, NIGHT, STUDY_COMMAND, WINTER, study_cases

OUTCOME = ("converged", "stop_reason", "cycles", "steps", "floor_heat_kwh", "previous_floor_heat_kwh",
           "source_energy_kwh", "cycle_change", "max_cell_change_kelvin")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None, silence_logs=40
    ) as cluster, distributed.Client(cluster) as client:
        yield client


def outcome(values):
    # pandas shows a missing figure as NaN, the summary as None.
    return {k: None if isinstance(values[k], float) and values[k] != values[k] else values[k] for k in OUTCOME}


def single_run(case):
    options, parameters = tepidor.study._split(case)
    return tepidor.run(
        case["schedule"],
        tepidor.Parameters(**parameters),
        periodic=options["periodic"],
        max_cycles=options.get("max_cycles"),
        threads=1,
    )


def test_six_cases_equal_six_single_runs(client, tmp_path, write):
    bad = write("bad.txt", "0,100,5\nxx\n24,999,999\n")
    cases = study_cases(bad)
    table = tepidor.study.run(cases, client=client, fields=tmp_path / "fields", progress=False)
    rows = table.to_dict("records")
    assert [r["case"] for r in rows] == list(range(6))
    assert [r["status"] for r in rows] == ["ok"] * 4 + ["error"] * 2
    for row, case in zip(rows[:4], cases):
        result = single_run(case)
        assert outcome(row) == outcome(result.summary)
        assert row["field"] == str(tmp_path / "fields" / f"case-{row['case']:03d}.npy")
        assert open(row["field"], "rb").read() == result.field_npy
    assert rows[2]["domain_columns"] == 80 and np.load(rows[2]["field"]).shape == (80, 50)
    assert rows[3]["soil_density"] == 1800.0 and "soil.density" not in table
    with pytest.raises(tepidor.ParameterError) as refused:
        tepidor.Parameters(run_time_step=100000.0)
    assert rows[4]["error"] == str(refused.value)
    with pytest.raises(tepidor.ScheduleError) as unreadable:
        tepidor.read_schedule(bad)
    assert rows[5]["error"] == str(unreadable.value) and rows[5]["schedule"] == "bad.txt"
    assert len(os.listdir(tmp_path / "fields")) == 4


def test_a_study_runs_one_kernel_thread_per_case():
    schedule = tepidor.read_schedule(WINTER)
    row, field = tepidor.study.run_case(0, {"schedule": WINTER, "periodic": False, "max_steps": 300}, schedule)
    assert row["status"] == "ok" and field is None
    # The summary's threads column is not in the table; the case's run reports it.
    assert tepidor.run(schedule, max_steps=300, threads=1).summary["threads"] == 1


def test_study_files(write, tmp_path):
    # A relative schedule is taken from the study file's folder; a dotted key is a keyword.
    night = os.path.relpath(NIGHT, tmp_path)
    grid = write(
        "grid.toml",
        f'[study]\nmode = "periodic"\nschedules = ["{WINTER}", "{night}"]\n'
        "[fixed]\nsoil_density = 1800.0\n[grid]\nsoil_conductivity = [0.33, 1.2, 2.0]\ndomain.columns = [100, 150]\n",
    )
    cases = tepidor.study.load(grid)
    assert len(cases) == 12
    assert cases[0] == {"schedule": WINTER, "periodic": True, "soil_density": 1800.0, "soil_conductivity": 0.33,
                        "domain_columns": 100}
    assert cases[1]["domain_columns"] == 150 and cases[6]["schedule"] == NIGHT
    listed = write(
        "cases.toml",
        f'[study]\nschedules = ["{WINTER}", "{NIGHT}"]\nmax_cycles = 5\n'
        f'[[cases]]\nsoil_conductivity = 0.5\n[[cases]]\nschedule = "{NIGHT}"\nmode = "periodic"\n',
    )
    cases = tepidor.study.load(listed)
    assert [(c["schedule"], c["periodic"], c.get("soil_conductivity")) for c in cases] == [
        (WINTER, False, 0.5), (NIGHT, False, 0.5), (NIGHT, True, None)]
    assert all(c["max_cycles"] == 5 for c in cases)


@pytest.mark.parametrize(
    "text, message",
    [
        ("[study]\nschedules = [\"a.txt\"]\n[grid]\nsoil_porosity = [1]\n", "clé inconnue « soil_porosity »"),
        ("[study]\nmode = \"fast\"\nschedules = [\"a.txt\"]\n", "mode « fast » inconnu"),
        ("[study]\nschedules = [\"a.txt\"]\n[grid]\nsoil_density = [1]\n[[cases]]\nsoil_density = 1\n",
         "pas les deux"),
        ("[garden]\nroses = 1\n", "table inconnue [garden]"),
        ("[study\n", "syntaxe TOML incorrecte"),
        ("[grid]\nsoil_density = [1.0]\n", "aucun fichier de données"),
        ("[study]\nschedules = [\"a.txt\"]\n[grid]\nsoil_density = []\n", "liste de valeurs non vide"),
    ],
)
def test_bad_study_files(write, text, message):
    with pytest.raises(tepidor.study.StudyError) as raised:
        tepidor.study.load(write("s.toml", text))
    assert message in str(raised.value)


def test_the_command_on_the_example(tmp_path):
    out = tmp_path / "results.csv"
    p = subprocess.run(
        [STUDY_COMMAND, os.path.join(EXAMPLES, "etude-sols.toml"), "--out", str(out), "--workers", "2"],
        capture_output=True, text=True,
    )
    assert p.returncode == 0, p.stderr
    rows = list(csv.DictReader(out.open()))
    assert [(r["schedule"], r["soil_conductivity"], r["status"]) for r in rows] == [
        (s, c, "ok") for s in ("hiver-semaine.txt", "nuit-seule.txt") for c in ("0.33", "1.2", "2.0")]
    first = tepidor.run(WINTER, periodic=True, threads=1)
    assert float(rows[0]["floor_heat_kwh"]) == first.floor_heat_kwh
    assert rows[0]["cycles"] == str(first.cycles)
    # The plot of make study, from that table.
    figure = tmp_path / "floor-heat.png"
    assert tepidor.plot.main([str(out), str(figure)]) == 0
    assert figure.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    table = out.read_bytes()
    assert tepidor.plot.main([str(out), str(out)]) == 2 and out.read_bytes() == table


def test_the_command_refuses_before_any_case_runs(tmp_path):
    # An output that is an input or a folder, a scheduler that is no address, a fields folder
    # that is a file: refused at once, and the study stays as it was.
    study = os.path.join(EXAMPLES, "etude-sols.toml")
    before = open(study, "rb").read()
    (tmp_path / "file").write_text("")
    out = str(tmp_path / "r.csv")
    for args, message in (
        (["--out", study], "est aussi"),
        (["--out", str(tmp_path)], str(tmp_path)),
        (["--out", out, "--scheduler", "nonsense"], "ordonnanceur Dask injoignable : nonsense"),
        (["--out", out, "--fields", str(tmp_path / "file"), "--workers", "1"], "File exists"),
    ):
        p = subprocess.run([STUDY_COMMAND, study, *args], capture_output=True, text=True)
        assert p.returncode == 2 and p.stderr.startswith("tepidor-study : ") and message in p.stderr, p.stderr
    assert open(study, "rb").read() == before
    assert not os.path.exists(out)


def test_a_cluster_object_or_no_client_gives_the_same_rows(client):
    cases = [{"schedule": WINTER, "max_steps": 30}, {"schedule": NIGHT, "periodic": True, "soil_conductivity": 1.2}]
    on_cluster = tepidor.study.run(cases, client=client.cluster, progress=False).to_dict("records")
    seen = []
    here = tepidor.study.run(cases, progress=False, on_row=seen.append).to_dict("records")
    assert [outcome(r) for r in on_cluster] == [outcome(r) for r in here]
    assert sorted(r["case"] for r in seen) == [0, 1]
