"""The module against the batch tool: the same numbers, the same bytes, the same messages."""
import pickle
import threading

import numpy as np
import pandas
import pytest

import tepidor
from conftest import NIGHT, WINTER, run_batch

# What differs from one run to another of the same case: the clock, and the log's name.
VOLATILE = {"wall_seconds", "steps_per_second", "log", "threads"}


@pytest.mark.parametrize(
    "schedule, options, kwargs",
    [
        (WINTER, ["--periodic"], {"periodic": True}),
        (NIGHT, ["--max-cycles", "2"], {"max_cycles": 2}),
        (WINTER, ["--max-steps", "500"], {"max_steps": 500}),
        (
            NIGHT,
            ["--periodic", "--set", "soil.conductivity=1.2", "--set", "domain.columns=80", "--set", "domain.rows=60",
             "--set", "hypocaust.source_points=8"],
            {"periodic": True, "parameters": {"soil_conductivity": 1.2, "domain_columns": 80, "domain_rows": 60,
                                              "hypocaust_source_points": 8}},
        ),
        (
            WINTER,
            ["--periodic", "--set", "run.scheme=conservative", "--set", "floor.insulation_thickness=0.08", "--set",
             "soil.layers=[{thickness = 0.6, conductivity = 1.2, density = 1800, heat_capacity = 900}, "
             "{conductivity = 2, density = 2100, heat_capacity = 850}]"],
            {"periodic": True, "parameters": {
                "run_scheme": "conservative", "floor_insulation_thickness": 0.08,
                "soil_layers": [{"thickness": 0.6, "conductivity": 1.2, "density": 1800, "heat_capacity": 900},
                                {"conductivity": 2, "density": 2100, "heat_capacity": 850}]}},
        ),
    ],
)
def test_run_equals_the_batch_tool(tmp_path, schedule, options, kwargs):
    status, summary, _ = run_batch(
        schedule, "--log", str(tmp_path / "batch.log"), "--field-out", str(tmp_path / "f.npy"),
        "--records-csv", str(tmp_path / "records.csv"), "--cycles-csv", str(tmp_path / "cycles.csv"), *options
    )
    assert status in (0, 1)
    result = tepidor.run(schedule, log=tmp_path / "module.log", **kwargs)
    field_bytes = (tmp_path / "f.npy").read_bytes()
    assert result.field_npy == field_bytes
    assert result.field.dtype == np.float32
    assert result.field.shape == (summary["parameters"]["domain.columns"], summary["parameters"]["domain.rows"])
    assert result.field.tobytes() == field_bytes[-result.field.nbytes :]
    assert {k: v for k, v in result.summary.items() if k not in VOLATILE} == {
        k: v for k, v in summary.items() if k not in VOLATILE
    }
    assert (result.cycles, result.steps, result.floor_heat_kwh) == (
        summary["cycles"],
        summary["steps"],
        summary["floor_heat_kwh"],
    )
    assert result.text_lines == summary["text_lines"]
    balance = result.energy_balance
    assert list(balance) == [
        "source_kwh", "floor_kwh", "outdoor_surface_kwh", "bottom_kwh", "left_kwh", "right_kwh",
        "solar_kwh", "geothermal_kwh", "walls_kwh", "storage_change_kwh", "residual_kwh",
    ]
    assert abs(balance["residual_kwh"]) < 1e-2 * balance["source_kwh"]
    assert result.summary["log"] == str(tmp_path / "module.log")
    assert (tmp_path / "module.log").read_bytes() == (tmp_path / "batch.log").read_bytes()
    for table, csv_name in ((result.records, "records.csv"), (result.cycles_table, "cycles.csv")):
        expected = pandas.read_csv(tmp_path / csv_name, float_precision="round_trip")
        assert list(table.columns) == list(expected.columns)
        assert len(table) == len(expected)
        for name in table.columns:
            # The CSV writes each float's shortest digits, the hour with the log's decimals.
            got = table[name].to_numpy()
            want = expected[name].to_numpy().astype(got.dtype)
            if name == "hour_h":
                np.testing.assert_allclose(got, want, rtol=0, atol=1e-6)
            else:
                np.testing.assert_array_equal(got, want)
    assert len(result.cycles_table) == result.cycles


def test_without_log_nothing_is_written(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    result = tepidor.run(WINTER, max_steps=10)
    assert result.summary["log"] == "" and list(tmp_path.iterdir()) == []
    assert result.stop_reason == "max_steps" and not result.converged
    assert result.floor_heat_kwh is None


def test_schedule_errors_carry_the_programs_messages(write):
    bad_line = write("bad.txt", "0,100,5\nxx\n24,999,999\n")
    no_end = write("no-end.txt", "0,100,5\n24,5,999\n")
    missing = bad_line + ".missing"
    for path in (bad_line, missing):
        with pytest.raises(tepidor.ScheduleError) as raised:
            tepidor.read_schedule(path)
        _, _, err = run_batch(path, "--log", path + ".log")
        # The window's text glues the path to it; Python puts a space between.
        assert err.splitlines()[0].replace("données/", "données /") == str(raised.value)
    schedule = tepidor.read_schedule(no_end)
    assert schedule.rows.tolist() == [(0.0, 100.0, 5.0), (24.0, 5.0, 999.0)]
    with pytest.raises(tepidor.ScheduleError) as raised:
        tepidor.run(schedule)
    _, _, err = run_batch(no_end, "--log", no_end + ".log")
    assert err.strip() == str(raised.value)


@pytest.mark.parametrize(
    "keywords, setting",
    [
        ({"soil_conductivity": "abc"}, "soil.conductivity=abc"),
        ({"domain_columns": 1.5}, "domain.columns=1.5"),
        ({"soil_porosity": 0.3}, "soil_porosity=0.3"),
        ({"run_time_step": 100000.0}, "run.time_step=100000"),
        ({"hypocaust.wall_x1": 0.1, "soil_density": -5}, "hypocaust.wall_x1=0.1 soil.density=-5"),
        ({"soil_conductivity": float("nan")}, "soil.conductivity=nan"),
        ({"run_scheme": "conservative", "soil_layers": [{"conductivity": 1}]},
         "run.scheme=conservative soil.layers=[{conductivity=1}]"),
        ({"run_scheme": "conservative", "soil_layers": [{"thickness": 0, "conductivity": 1, "density": 1,
                                                         "heat_capacity": 1}, {"conductivity": 1, "density": 1,
                                                                               "heat_capacity": 1}]},
         "run.scheme=conservative soil.layers=[{thickness=0,conductivity=1,density=1,heat_capacity=1},"
         "{conductivity=1,density=1,heat_capacity=1}]"),
        ({"soil_layers": [{"conductivity": 1, "density": 1, "heat_capacity": 1}]},
         "soil.layers=[{conductivity=1,density=1,heat_capacity=1}]"),
    ],
)
def test_parameter_errors_carry_the_batch_tools_messages(keywords, setting):
    with pytest.raises(tepidor.ParameterError) as raised:
        tepidor.Parameters(**keywords)
    args = []
    for s in setting.split():
        args += ["--set", s]
    status, _, err = run_batch(WINTER, *args, "--print-params")
    assert status == 2
    # The batch tool names the --set at fault before a value's message.
    expected = [line.split(" : ", 1)[1] if line.startswith("--set ") else line for line in err.splitlines()]
    assert str(raised.value).splitlines() == expected


def test_parameters_round_trip(write):
    study = write(
        "s.toml", "[soil]\nconductivity = 1.2\n[domain]\ncolumns = 80\n[hypocaust]\nsource_points = 8\n"
        "[schedule]\npath = \"hiver-semaine.txt\"\n"
    )
    read = tepidor.Parameters.from_toml(study)
    assert read == tepidor.Parameters(soil_conductivity=1.2, domain_columns=80, hypocaust_source_points=8)
    assert read.schedule.endswith("hiver-semaine.txt")
    values = read.to_dict()
    assert list(values) == [k[1] for k in tepidor.PARAMETER_KEYS]
    # The float's shortest digits, which read back as the same float.
    assert values["soil_conductivity"] == 1.2 and values["hypocaust_wall_h"] == 0.1
    assert pickle.loads(pickle.dumps(read)) == read
    assert read.replace(soil_conductivity=0.5).soil_conductivity == 0.5
    # The layers are a list of dicts, the last one's thickness 0 when left out; a copy of them.
    layered = tepidor.Parameters(run_scheme="conservative", soil_layers=[
        {"thickness": 0.5, "conductivity": 1.2, "density": 1800, "heat_capacity": 900},
        {"conductivity": 2, "density": 2000, "heat_capacity": 1000}])
    assert layered.soil_layers[1] == {"thickness": 0.0, "conductivity": 2.0, "density": 2000.0, "heat_capacity": 1000.0}
    layered.to_dict()["soil_layers"].clear()
    layered.soil_layers.clear()
    layered.soil_layers[0]["conductivity"] = -1.0
    assert layered.soil_layers[0]["conductivity"] == 1.2
    assert len(layered.soil_layers) == 2 and hash(layered) != hash(tepidor.Parameters(run_scheme="conservative"))
    assert pickle.loads(pickle.dumps(layered)) == layered
    # NumPy's numbers are numbers; a bool or a numeric string is not.
    assert tepidor.Parameters(domain_columns=np.int64(80), hypocaust_source_points=np.int64(8),
                              soil_conductivity=np.float32(1.2)) == tepidor.Parameters(
        domain_columns=80, hypocaust_source_points=8, soil_conductivity=1.2)
    for value in (True, "1.2", None):
        with pytest.raises(tepidor.ParameterError, match="n'est pas un nombre"):
            tepidor.Parameters(soil_conductivity=value)
    with pytest.raises(tepidor.ParameterError, match="clé inconnue « garden »|table inconnue \\[garden\\]"):
        tepidor.Parameters.from_toml(write("g.toml", "[garden]\nroses = 3\n[soil]\nconductivity = 1.0\n"))


def test_the_run_releases_the_gil():
    # While a run steps in a thread, this thread goes on running Python.
    turns = 0
    runner = threading.Thread(target=tepidor.run, args=(WINTER,), kwargs={"max_steps": 20000, "threads": 1})
    runner.start()
    while runner.is_alive():
        turns += 1
    runner.join()
    assert turns > 1000


def test_limits_are_checked():
    for kwargs in ({"max_steps": -1}, {"max_cycles": 1.5}, {"periodic": True, "max_steps": 3}, {"threads": 65}, {"threads": 0}):
        with pytest.raises(ValueError):
            tepidor.run(WINTER, **kwargs)


def test_a_log_that_may_not_be_written_is_refused(tmp_path, write):
    schedule = write("s.txt", open(NIGHT).read())
    study = write("s.toml", "[soil]\nconductivity = 1.2\n")
    parameters = tepidor.Parameters.from_toml(study)
    before = [open(schedule, "rb").read(), open(study, "rb").read()]
    for log, reason in (
        (schedule, "est aussi un fichier d'entrée"),
        (study, "est aussi un fichier d'entrée"),
        (str(tmp_path), "n'est pas un fichier ordinaire"),
    ):
        with pytest.raises(tepidor.Error, match=reason):
            tepidor.run(schedule, parameters, log=log, max_steps=5)
    assert [open(schedule, "rb").read(), open(study, "rb").read()] == before
