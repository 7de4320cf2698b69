"""Careless and hostile studies: every refusal is exit 2 with its reason before any case runs and
nothing is overwritten; cases in error are exit 1 with each distinct error counted; Ctrl+C keeps
every finished row."""
import csv
import os
import signal
import socket
import subprocess
import sys
import time

import pytest

import tepidor
import tepidor.study
from conftest import STUDY_COMMAND, WINTER

# A case that would never end: cycles of two steps that never meet the convergence rule, uncapped.
NEVER_ENDS = (
    '[[cases]]\nschedule = "court.txt"\nmax_cycles = 0\nfloor_room_temperature = 100.0\nground_temperature = 0.0\n'
)
QUICK = f'[[cases]]\nschedule = "{WINTER}"\nmax_steps = 20\n'


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def folder(tmp_path):
    (tmp_path / "court.txt").write_text("0,0,5\n0.07,999,999\n")
    return tmp_path


def study(folder, text, name="study.toml"):
    path = folder / name
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    return path


def command(*args, timeout=120):
    return subprocess.run([STUDY_COMMAND, *map(str, args), "--workers", "1"] if "--scheduler" not in args
                          else [STUDY_COMMAND, *map(str, args)], capture_output=True, text=True, timeout=timeout)


def test_refusals_before_any_case_runs(folder):
    grid = "[study]\nschedules = [\"court.txt\"]\n[grid]\n" + "".join(
        f"{k} = [{', '.join(str(1.0 + n / 1000) for n in range(100))}]\n"
        for k in ("soil_conductivity", "soil_density", "soil_heat_capacity", "floor_h"))
    (folder / "links").mkdir()
    os.symlink(folder / "linked.toml", folder / "links" / "case-000.npy")
    rows = [
        ("a Latin-1 byte", b"# \xe9t\xe9\n" + QUICK.encode(), [], "study.toml, ligne 1 : le texte n'est pas en UTF-8"),
        ("nested arrays", "x = " + "[" * 5000 + "]" * 5000 + "\n", [], "tableaux imbriqués trop profondément"),
        ("a grid of 10^8 cases", grid, [], "100000000 cas, plus que la limite de 100000 (--max-cases)"),
        ("a lower --max-cases", QUICK * 3, ["--max-cases", "2"], "3 cas, plus que la limite de 2"),
        ("a protocol not installed", QUICK, ["--scheduler", "ucx://127.0.0.1:1"],
         "ordonnanceur Dask injoignable : ucx://127.0.0.1:1"),
        ("no scheduler at the port", QUICK, ["--scheduler", f"tcp://127.0.0.1:{free_port()}"],
         "ordonnanceur Dask injoignable : tcp://127.0.0.1:"),
        ("a field that is a link to the study", QUICK, ["--fields", folder / "links"], "est aussi"),
        ("the table among the fields", QUICK, ["--fields", folder, "--out-as-field"], "est aussi"),
        ("a timeout of zero", QUICK, ["--timeout", "0"], "--timeout : un nombre de secondes positif"),
    ]
    for what, text, options, message in rows:
        path = study(folder, text, "linked.toml" if "link" in what else "study.toml")
        before = path.read_bytes()
        out = folder / "case-000.npy" if "--out-as-field" in options else folder / "r.csv"
        options = [o for o in options if o != "--out-as-field"]
        p = command(path, "--out", out, *options)
        assert p.returncode == 2, (what, p.stderr)
        assert message in p.stderr and "Traceback" not in p.stderr, (what, p.stderr)
        assert path.read_bytes() == before and not out.exists() and not (folder / "r.csv.partial").exists(), what


def test_cases_in_error_are_counted_by_error(folder):
    bad = folder / "bad.txt"
    bad.write_text("0,100,5\nxx\n24,999,999\n")
    text = QUICK + f'[[cases]]\nschedule = "{bad}"\n' * 2 + NEVER_ENDS.replace("[[cases]]\n", "[[cases]]\ntimeout = 0.5\n")
    p = command(study(folder, text), "--out", folder / "r.csv")
    assert p.returncode == 1, p.stderr
    assert "4 cas, 3 en erreur ; résultats : " in p.stderr
    assert "  2 × Erreur dans la structure des données (ligne 2)\n" in p.stderr
    assert "  1 × délai dépassé : calcul arrêté après 0.5 s\n" in p.stderr
    rows = list(csv.DictReader((folder / "r.csv").open()))
    assert [r["status"] for r in rows] == ["ok", "error", "error", "error"]


def test_the_api_a_python_user_expects(tmp_path):
    with pytest.raises(tepidor.study.StudyError, match="chaque cas est un dictionnaire"):
        tepidor.study.run([1, 2])
    # No client: the cases run here on threads, no __main__ guard needed, even fed on standard input.
    script = f"import tepidor.study\nt = tepidor.study.run([{{'schedule': {WINTER!r}, 'max_steps': 5}}] * 3)\n" \
             "print(list(t['status']), list(t['steps']))\n"
    p = subprocess.run([sys.executable, "-"], input=script, capture_output=True, text=True, timeout=60)
    assert p.stdout == "['ok', 'ok', 'ok'] [5, 5, 5]\n", p.stderr


def test_ctrl_c_keeps_every_finished_row(folder):
    out = folder / "r.csv"
    path = study(folder, QUICK * 3 + NEVER_ENDS)
    before = path.read_bytes()
    child = subprocess.Popen([STUDY_COMMAND, path, "--out", out, "--workers", "2"], stderr=subprocess.PIPE, text=True)
    try:
        partial = folder / "r.csv.partial"
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not (partial.exists() and len(partial.read_text().splitlines()) == 4):
            time.sleep(0.1)
        child.send_signal(signal.SIGINT)
        err = child.communicate(timeout=60)[1]
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 130, err
    assert f"interrompu (Ctrl+C) ; 3 cas terminés écrits dans {out}, 1 manquants" in err
    assert "Traceback" not in err
    rows = list(csv.DictReader(out.open()))
    assert [(r["case"], r["status"]) for r in rows] == [("0", "ok"), ("1", "ok"), ("2", "ok")]
    assert not partial.exists() and path.read_bytes() == before
