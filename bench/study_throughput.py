#!/usr/bin/python3
"""Throughput of studies and the cost of the Python layer, measured (not a test).

    PYTHONPATH=build/release/python /usr/bin/python3 bench/study_throughput.py [--mode periodic|convergence]
    taskset -c 0,1 ... (two cores: the local cluster then takes two workers)

1. The single-run rate: the study's cases run one after another in this process, one kernel
   thread each (as a study runs them).
2. A study of 60 cases (3 soils x 4 source depths x 5 schedules) on a LocalCluster of one worker
   process per CPU this process may use; the cluster's start is timed apart. Target: at least
   0.8 x CPUs x the single-run rate. The cores of a shared machine change speed from one minute
   to the next, so each round measures the single-run rate just before its study and the ratio
   is taken round by round; the machine's ceiling (copies of tepidor-batch at once against one
   alone) too.
3. One tepidor.run against tepidor-batch for the same run (the example schedule to "Convergé",
   its log written, the threads decided by the run): the median of interleaved repeats, the
   batch's time taken around its process. Target: within 5 %.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import tepidor
import tepidor.study

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(ROOT, "examples")
SCHEDULES = ["hiver-semaine.txt", "nuit-seule.txt", "mi-saison-crlf.txt"]


def schedules(folder):
    """Five schedules: the three examples and two more, made from the first with other powers."""
    paths = [os.path.join(EXAMPLES, name) for name in SCHEDULES]
    winter = open(paths[0]).read().splitlines()
    for scale in (0.5, 2.0):
        lines = []
        for line in winter:
            parts = line.split(",")
            if len(parts) == 3 and not line.startswith("#") and parts[1].strip() != "999":
                parts[1] = repr(float(parts[1]) * scale)
            lines.append(",".join(parts))
        path = os.path.join(folder, f"hiver-x{scale}.txt")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        paths.append(path)
    return paths


def cases(paths, periodic):
    return [
        {"schedule": s, "periodic": periodic, "soil_conductivity": c, "hypocaust_source_depth": d}
        for s in paths
        for c in (0.33, 1.2, 2.0)
        for d in (0.6, 1.0, 1.4, 1.8)
    ]


def cpus():
    return tepidor._core.usable_cpus()


def single_rate(study):
    """Runs per second, the study's cases one after another; and their summed run time."""
    read = {}
    run_seconds = 0.0
    start = time.perf_counter()
    for n, case in enumerate(study):
        path = case["schedule"]
        read.setdefault(path, tepidor.read_schedule(path))
        row, _ = tepidor.study.run_case(n, case, read[path])
        assert row["status"] == "ok", row
        run_seconds += row["wall_seconds"]
    return len(study) / (time.perf_counter() - start), run_seconds


def warm():
    import pandas  # noqa: F401

    import tepidor.study  # noqa: F401


def page_faults():
    """A worker's minor page faults so far: memory given back to the system and faulted in again
    at every case shows here."""
    import resource

    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def study_rounds(study, rounds, batch, folder, periodic):
    """Per round: the machine's ceiling, the single-run rate, then the study's rate."""
    import distributed

    start = time.perf_counter()
    # The cluster tepidor.study.run starts when given no client.
    with tepidor.study.local_cluster() as cluster, distributed.Client(cluster) as client:
        client.wait_for_workers(cpus())
        started = time.perf_counter() - start
        # Every worker imports the module and pandas before the timed rounds: their import is a
        # cost of the cluster's start, once per worker, like the processes' own.
        client.run(warm)
        tepidor.study.run(study[: cpus()], client=client, progress=False)
        measured = []
        for _ in range(rounds):
            alone, together = machine_ceiling(batch, folder, periodic)
            single, serial_seconds = single_rate(study)
            faults = sum(client.run(page_faults).values())
            t = time.perf_counter()
            table = tepidor.study.run(study, client=client, progress=False)
            rate = len(study) / (time.perf_counter() - t)
            faults = sum(client.run(page_faults).values()) - faults
            assert (table["status"] == "ok").all()
            measured.append(
                {
                    "ceiling": alone / together,
                    "single": single,
                    "rate": rate,
                    "ratio": rate / (cpus() * single),
                    # How much longer the same runs took side by side than one at a time.
                    "slowdown": float(table["wall_seconds"].sum()) / serial_seconds,
                    "busy": float(table["wall_seconds"].sum()) / (len(study) / rate * cpus()),
                    "faults": faults / len(study),
                }
            )
    return started, measured


def single_against_batch(batch, repeats, folder):
    """Medians and minima of interleaved repeats: the whole call or process, and the run alone
    (the summary's wall_seconds, the same clock in both)."""
    import json

    schedule = os.path.join(EXAMPLES, "hiver-semaine.txt")
    log = os.path.join(folder, "run.log")
    module, tool, module_run, tool_run = [], [], [], []
    for _ in range(repeats):
        t = time.perf_counter()
        p = subprocess.run([batch, schedule, "--log", log, "--quiet", "--json"], check=True, capture_output=True)
        tool.append(time.perf_counter() - t)
        tool_run.append(json.loads(p.stdout)["wall_seconds"])
        t = time.perf_counter()
        result = tepidor.run(schedule, log=log)
        module.append(time.perf_counter() - t)
        module_run.append(result.summary["wall_seconds"])
    return [(statistics.median(a), min(a)) for a in (module, tool, module_run, tool_run)]


def machine_ceiling(batch, folder, periodic):
    """The machine's own share: CPUs copies of tepidor-batch at once (one kernel thread each,
    no Python, no Dask; the example to "Convergé", or its periodic solve) against one alone, by
    the summaries' clock. Cores that slow down when
    all are busy (shared physical cores, a lower clock, other work) bound any study below
    CPUs x the single-run rate."""
    import json

    schedule = os.path.join(EXAMPLES, "hiver-semaine.txt")

    def runs(n):
        processes = [
            subprocess.Popen(
                [batch, schedule, "--log", os.path.join(folder, f"c{i}.log"), "--quiet", "--json", "--threads", "1"]
                + (["--periodic"] if periodic else []),
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            )
            for i in range(n)
        ]
        return [json.loads(p.communicate()[0])["wall_seconds"] for p in processes]

    alone = statistics.median(runs(1) + runs(1) + runs(1))
    together = statistics.median(runs(cpus()))
    return alone, together


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["periodic", "convergence", "both"], default="both")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--batch", default=os.path.join(ROOT, "build", "release", "cli", "tepidor-batch"))
    args = parser.parse_args()
    print(f"CPUs this process may use: {cpus()}; load average {os.getloadavg()[0]:.1f}")
    with tempfile.TemporaryDirectory() as folder:
        paths = schedules(folder)
        for mode in (["periodic", "convergence"] if args.mode == "both" else [args.mode]):
            study = cases(paths, mode == "periodic")
            started, measured = study_rounds(study, args.rounds, args.batch, folder, mode == "periodic")
            print(f"{mode}: 60 cases on {cpus()} workers (cluster start {started:.1f} s); per round:")
            for m in measured:
                print(
                    f"  single {m['single']:.2f}/s, study {m['rate']:.1f} cases/s = {m['ratio']:.2f} x CPUs x single "
                    f"(target 0.80); machine ceiling {m['ceiling']:.2f}, so {m['ratio'] / m['ceiling']:.2f} of it; "
                    f"each run {m['slowdown']:.2f} x its time alone; workers busy {m['busy']:.0%}; "
                    f"{m['faults']:.0f} page faults a case"
                )
            ratios = [m["ratio"] for m in measured]
            shares = [m["ratio"] / m["ceiling"] for m in measured]
            print(
                f"{mode}: median {statistics.median(ratios):.2f} x CPUs x single (best {max(ratios):.2f}); "
                f"median {statistics.median(shares):.2f} of the machine's ceiling"
            )
        (module, module_min), (tool, tool_min), (module_run, _), (tool_run, _) = single_against_batch(
            args.batch, args.repeats, folder
        )
        print(
            f"one run to Convergé: tepidor.run median {module:.3f} s (min {module_min:.3f}), "
            f"tepidor-batch median {tool:.3f} s (min {tool_min:.3f}): ratio {module / tool:.3f} "
            f"(min ratio {module_min / tool_min:.3f}; target <= 1.05); the run alone, medians "
            f"{module_run:.3f} s / {tool_run:.3f} s: ratio {module_run / tool_run:.3f}"
        )


if __name__ == "__main__":
    sys.exit(main())
