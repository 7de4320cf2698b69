"""The study command sent to a Dask cluster of its own: a dask-scheduler and two dask-worker
processes on 127.0.0.1, started here and always stopped."""
import csv
import os
import signal
import socket
import subprocess
import sys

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
        yield address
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
        [STUDY_COMMAND, study, "--out", str(out), "--scheduler", cluster, "--fields", str(tmp_path / "f")],
        capture_output=True, text=True, timeout=120,
    )
    assert p.returncode == 1, p.stderr  # two cases in error
    rows = list(csv.DictReader(out.open()))
    assert [r["status"] for r in rows] == ["ok"] * 4 + ["error"] * 2
    local = tepidor.study.run(study_cases(bad), client=distributed.Client(cluster), progress=False)
    for row, expected in zip(rows, local.to_dict("records")):
        for key in ("stop_reason", "cycles", "steps", "floor_heat_kwh", "source_energy_kwh", "error"):
            value = expected[key]
            shown = "" if pandas.isna(value) else str(value)
            assert row[key] == shown, key
    assert rows[5]["error"].startswith("Erreur dans la structure des données")
    assert sorted(os.listdir(tmp_path / "f")) == [f"case-00{n}.npy" for n in range(4)]
