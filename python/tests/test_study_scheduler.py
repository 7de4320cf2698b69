"""The study command sent to a Dask cluster of its own: a dask-scheduler and two dask-worker
processes on 127.0.0.1, started here and always stopped."""
import csv
import os
import signal
import socket
import subprocess
import sys
import time
import types

import distributed
import pandas
import pytest

import tepidor
import tepidor.study
from conftest import STUDY_COMMAND, study_cases


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def dask_command(name):
    # The commands of the interpreter the module was built for.
    return [sys.executable, "-m", f"distributed.cli.{name.replace('-', '_')}"]


@pytest.fixture
def cluster(tmp_path):
    address = f"tcp://127.0.0.1:{free_port()}"
    logs = open(tmp_path / "cluster.log", "w")
    processes = []

    def start(*args):
        # A session of its own, so that the whole group is stopped, whatever it started.
        processes.append(
            subprocess.Popen(args, stdout=logs, stderr=subprocess.STDOUT, cwd=tmp_path, start_new_session=True)
        )

    try:
        start(*dask_command("dask-scheduler"), "--host", "127.0.0.1", "--port", address.rsplit(":", 1)[1],
              "--no-dashboard")
        for _ in range(2):
            start(*dask_command("dask-worker"), address, "--nthreads", "1", "--no-nanny", "--no-dashboard",
                  "--host", "127.0.0.1")
        with distributed.Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
        yield types.SimpleNamespace(address=address, workers=processes[1:])
    finally:
        for p in processes:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
        for p in processes:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        logs.close()


def test_the_study_on_a_scheduler_equals_single_runs(cluster, tmp_path, write):
    bad = write("bad.txt", "0,100,5\nxx\n24,999,999\n")
    lines = []
    for case in study_cases(bad):
        entry = ["[[cases]]"] + [
            f"{k} = {str(v).lower() if isinstance(v, bool) else repr(v)}".replace("'", '"') for k, v in case.items()
        ]
        lines.append("\n".join(entry))
    study = write("study.toml", "\n".join(lines) + "\n")
    out = tmp_path / "results.csv"
    p = subprocess.run(
        [STUDY_COMMAND, study, "--out", str(out), "--scheduler", cluster.address, "--fields", str(tmp_path / "f")],
        capture_output=True, text=True, timeout=120,
    )
    assert p.returncode == 1, p.stderr  # two cases in error
    rows = list(csv.DictReader(out.open()))
    assert [r["status"] for r in rows] == ["ok"] * 4 + ["error"] * 2
    local = tepidor.study.run(study_cases(bad), client=distributed.Client(cluster.address), progress=False)
    for row, expected in zip(rows, local.to_dict("records")):
        for key in ("stop_reason", "cycles", "steps", "floor_heat_kwh", "source_energy_kwh", "error"):
            value = expected[key]
            shown = "" if pandas.isna(value) else str(value)
            assert row[key] == shown, key
    assert rows[5]["error"].startswith("Erreur dans la structure des données")
    assert sorted(os.listdir(tmp_path / "f")) == [f"case-00{n}.npy" for n in range(4)]


def test_every_worker_killed_ends_the_study_with_its_finished_rows(cluster, tmp_path, write):
    write("court.txt", "0,0,5\n0.07,999,999\n")
    never_ends = "[[cases]]\nschedule = \"court.txt\"\nmax_cycles = 0\nfloor_room_temperature = 100.0\n" \
                 "ground_temperature = 0.0\n"
    quick = "[[cases]]\nschedule = \"court.txt\"\nmax_steps = 20\n"
    # The cases that never end go first (the costliest estimate): one on each worker, and then
    # nothing else can finish.
    study = write("study.toml", quick * 2 + never_ends * 2)
    out = tmp_path / "results.csv"
    child = subprocess.Popen([STUDY_COMMAND, study, "--out", str(out), "--scheduler", cluster.address],
                             stderr=subprocess.PIPE, text=True)
    try:
        partial = tmp_path / "results.csv.partial"
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not (partial.exists() and len(partial.read_text().splitlines()) == 3):
            time.sleep(0.1)
        for worker in cluster.workers:
            os.killpg(worker.pid, signal.SIGKILL)
        killed = time.monotonic()
        err = child.communicate(timeout=30)[1]
        assert time.monotonic() - killed < 30
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 1, err
    assert f"plus aucun processus de calcul depuis 5 s ; 2 cas terminés écrits dans {out}, 2 manquants" in err
    assert [r["status"] for r in csv.DictReader(out.open())] == ["ok", "ok"]
