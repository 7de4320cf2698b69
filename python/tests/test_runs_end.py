"""Careless and hostile input to tepidor.run and the schedule: a clear exception, never a hang, a
garbage result or a crash; and a run that stops on Ctrl+C."""
import os
import signal
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import tepidor
from conftest import WINTER

# Cycles of two steps that never meet the convergence rule (found by running it).
NEVER_CONVERGES = dict(floor_room_temperature=100.0, ground_temperature=0.0)


def rows_with(n, field, value):
    rows = tepidor.read_schedule(WINTER).rows.copy()
    rows[n][field] = value
    return rows


def short_cycle():
    return tepidor.Schedule("court.txt", [(0.0, 0.0, 5.0), (0.07, 999.0, 999.0)])


@pytest.mark.parametrize(
    "call, raised, message",
    [
        (lambda: tepidor.Schedule("s", rows_with(3, "hour", np.nan)), tepidor.ScheduleError,
         "Erreur dans la structure des données (ligne 4 : heure hors des bornes, de -100000 à 100000 h)"),
        (lambda: tepidor.Schedule("s", rows_with(0, "power", 3e38)), tepidor.ScheduleError,
         "(ligne 1 : puissance hors des bornes"),
        (lambda: tepidor.Schedule("s", rows_with(2, "hour", 1e9)), tepidor.ScheduleError, "(ligne 3 : heure hors"),
        (lambda: tepidor.Schedule("s", np.zeros(1_000_001, dtype=tepidor._SCHEDULE_DTYPE)), tepidor.ScheduleError,
         "1000001 lignes, plus que les 1000000"),
        (lambda: tepidor.Schedule("s", [[1, 2, 3, 4]]), tepidor.ScheduleError, "Erreur dans la structure"),
        (lambda: tepidor.read_schedule(b"\xff.txt"), tepidor.ScheduleError,
         "Impossible d'ouvrir le fichier de données \\xff.txt"),
        (lambda: tepidor.read_schedule("\udcff.txt"), tepidor.ScheduleError, "données \\xff.txt"),
        (lambda: tepidor.read_schedule(WINTER + "\0.bak"), tepidor.ScheduleError, "caractère nul"),
        (lambda: tepidor.run(WINTER, periodic="no"), TypeError, "periodic : True ou False attendu"),
        (lambda: tepidor.run(WINTER, max_steps=-1), ValueError, "max_steps : nombre entier positif"),
        (lambda: tepidor.run(WINTER, max_steps=2.5), ValueError, "max_steps : nombre entier positif"),
        (lambda: tepidor.run(WINTER, timeout=0), ValueError, "timeout : un nombre de secondes"),
        (lambda: tepidor.run(WINTER, {"ground_temperature": -1e4}), tepidor.ParameterError,
         "ground.temperature (Température du sol profond) = -10000 : la température doit être comprise"),
        (lambda: tepidor.run(WINTER, {"floor_room_temperature": 3e38}), tepidor.ParameterError,
         "floor.room_temperature"),
        (lambda: tepidor.run(short_cycle(), NEVER_CONVERGES, max_cycles=0, timeout=0.3), tepidor.RunTimeout,
         "délai dépassé : calcul arrêté après 0.3 s"),
    ],
)
def test_refused_with_the_reason(call, raised, message):
    with pytest.raises(raised) as caught:
        call()
    assert message in str(caught.value)


def test_what_was_refused_before_now_runs():
    # NumPy's integers are integers; a run that never converges ends at the default cap.
    assert tepidor.run(WINTER, max_steps=np.int64(5), threads=np.int32(1)).steps == 5
    capped = tepidor.run(short_cycle(), NEVER_CONVERGES)
    assert capped.stop_reason == "max_cycles" and capped.cycles == 5000
    assert tepidor.__version__.count(".") == 2


CHILD = textwrap.dedent(
    """
    import resource, sys, tepidor
    if sys.argv[1] == "memory":
        resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
        try:
            tepidor.run(sys.argv[2], {"domain_columns": 1400, "domain_rows": 1400, "run_time_step": 1.0}, periodic=True)
        except tepidor.Error as e:
            print(e)
        sys.exit(0)
    schedule = tepidor.Schedule("court.txt", [(0.0, 0.0, 5.0), (0.07, 999.0, 999.0)])
    try:
        print("started", flush=True)
        tepidor.run(schedule, dict(floor_room_temperature=100.0, ground_temperature=0.0), max_cycles=0)
    except KeyboardInterrupt:
        print("interrupted")
    """
)


def test_ctrl_c_stops_a_run_that_would_never_end():
    child = subprocess.Popen([sys.executable, "-c", CHILD, "run"], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        child.send_signal(signal.SIGINT)
        assert child.communicate(timeout=60)[0] == "interrupted\n"
    finally:
        child.kill()
        child.wait()


@pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="a sanitizer's shadow memory needs no address limit")
def test_a_run_larger_than_memory_is_refused():
    out = subprocess.run([sys.executable, "-c", CHILD, "memory", WINTER], capture_output=True, text=True, timeout=60)
    assert out.stdout.startswith("Mémoire insuffisante : le calcul sur la grille 1400 × 1400 demande environ "), out
    assert "force=True pour le lancer quand même" in out.stdout
