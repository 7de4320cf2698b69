"""Studies: many runs of the model, spread over the cores of this machine or over a Dask cluster.

A study file (TOML) names the schedules, the mode, the parameters every case shares, and either
a grid of parameter values whose product gives the cases or a list of cases:

    [study]
    mode = "periodic"                      # or "convergence"
    schedules = ["hiver-semaine.txt"]      # relative to the study file
    # max_cycles = 200, max_steps = ...    # the run's limits, as tepidor.run takes them
    # timeout = 600                        # seconds a case may run before it becomes an error row

    [fixed]
    soil_density = 1800.0                  # any parameter keyword (or dotted key)

    [grid]
    soil_conductivity = [0.33, 1.2, 2.0]   # every schedule x every combination

    # or, instead of [grid]:
    [[cases]]
    soil_conductivity = 0.5
    schedule = "nuit-seule.txt"            # optional: else the case runs for each schedule
    periodic = false                       # optional: else the study's mode

tepidor.study.run(study) returns one row per case: its parameters, the outcome and the key
figures. A case that cannot run (a bad schedule, parameters refused, its time limit) is a row
with its error. Without a client the cases run in this process, on a pool of threads (the runs
release the GIL), so that a script needs no `__main__` guard and Ctrl+C stops the study.
"""

import concurrent.futures
import itertools
import math
import os
import sys
import threading
import time
import tomllib

import tepidor

__all__ = ["StudyError", "StudyInterrupted", "load", "run", "local_cluster", "write_csv", "COLUMNS", "main",
           "MAX_CASES"]

# More cases than a study of this program needs; a grid written by mistake is refused before its
# cases are built.
MAX_CASES = 100_000
# Seconds without any worker before a study on a cluster gives up on the cases left.
NO_WORKER_SECONDS = 5.0

# The outcome's columns, after the case's number, schedule, mode and parameters.
COLUMNS = (
    "status",
    "error",
    "converged",
    "stop_reason",
    "cycles",
    "steps",
    "floor_heat_kwh",
    "previous_floor_heat_kwh",
    "source_energy_kwh",
    "cycle_change",
    "max_cell_change_kelvin",
    "wall_seconds",
)
_SUMMARY_COLUMNS = COLUMNS[2:]
_KEYWORD_OF = {}
for _key, _keyword, *_ in tepidor.PARAMETER_KEYS:
    _KEYWORD_OF[_key] = _keyword
    _KEYWORD_OF[_keyword] = _keyword
_CASE_KEYS = {"schedule", "periodic", "max_cycles", "max_steps", "timeout"}


class StudyError(ValueError):
    """A study that cannot be read: the file, and what is wrong with it, in French."""


class StudyInterrupted(KeyboardInterrupt):
    """A study stopped before its end (Ctrl+C, no worker left): `table` holds the rows of the
    cases that finished, `missing` the number of the others, `reason` why in French."""

    def __init__(self, table, missing, reason):
        super().__init__(reason)
        self.table, self.missing, self.reason = table, missing, reason


def _keyword(name, where):
    try:
        return _KEYWORD_OF[name]
    except KeyError:
        raise StudyError(f"{where} : clé inconnue « {name} »") from None


def _flat(table, prefix=""):
    """A table's keys with TOML's dotted keys (soil.conductivity = ...) joined back."""
    flat = {}
    for key, value in table.items():
        if isinstance(value, dict):
            flat.update(_flat(value, f"{prefix}{key}."))
        else:
            flat[prefix + key] = value
    return flat


def _mode(value, where):
    if value not in ("periodic", "convergence"):
        raise StudyError(f"{where} : mode « {value} » inconnu (periodic ou convergence)")
    return value == "periodic"


def load(path, max_cases=MAX_CASES):
    """The cases of a study file, as tepidor.study.run takes them (schedules as paths); more
    than `max_cases` is refused before they are built."""
    path = os.fsdecode(os.fspath(path))
    try:
        with open(path, "rb") as f:
            data = f.read((1 << 20) + 1)
        if len(data) > 1 << 20:
            raise StudyError(f"{path} : plus de 1 Mo, ce n'est pas une étude")
        document = tomllib.loads(data.decode("utf-8"))
    except OSError as e:
        raise StudyError(f"Impossible de lire l'étude : {path} ({e.strerror})") from None
    except UnicodeDecodeError as e:
        line = data[: e.start].count(b"\n") + 1
        raise StudyError(f"{path}, ligne {line} : le texte n'est pas en UTF-8") from None
    except tomllib.TOMLDecodeError as e:
        raise StudyError(f"{path} : syntaxe TOML incorrecte ({e})") from None
    except RecursionError:
        raise StudyError(f"{path} : tableaux imbriqués trop profondément") from None
    base = os.path.dirname(os.path.abspath(path))

    def where_(table):
        return f"{path} [{table}]"

    for table in document:
        if table not in ("study", "fixed", "grid", "cases"):
            raise StudyError(f"{path} : table inconnue [{table}]")
    head = document.get("study", {})
    if not isinstance(head, dict):
        raise StudyError(f"{path} : [study] doit être une table")
    for key in head:
        if key not in ("mode", "schedules", "max_cycles", "max_steps", "timeout"):
            raise StudyError(f"{where_('study')} : clé inconnue « {key} »")
    periodic = _mode(head.get("mode", "convergence"), where_("study"))
    schedules = head.get("schedules", [])
    if isinstance(schedules, str):
        schedules = [schedules]
    if not isinstance(schedules, list) or not all(isinstance(s, str) for s in schedules):
        raise StudyError(f"{where_('study')} : schedules est une liste de chemins entre guillemets")

    def resolve(schedule):
        return schedule if os.path.isabs(schedule) else os.path.normpath(os.path.join(base, schedule))

    limits = {k: head[k] for k in ("max_cycles", "max_steps", "timeout") if k in head}
    fixed = {_keyword(k, where_("fixed")): v for k, v in _flat(document.get("fixed", {})).items()}
    grid = document.get("grid")
    listed = document.get("cases")
    if grid is not None and listed is not None:
        raise StudyError(f"{path} : [grid] ou [[cases]], pas les deux")
    cases = []
    if listed is None:
        # The grid's product, the schedules varying slowest.
        grid = grid or {}
        axes = []
        for key, values in _flat(grid).items():
            keyword = _keyword(key, where_("grid"))
            if not isinstance(values, list) or not values:
                raise StudyError(f"{where_('grid')} : {key} doit être une liste de valeurs non vide")
            axes.append((keyword, values))
        if not schedules:
            raise StudyError(f"{where_('study')} : aucun fichier de données (schedules)")
        count = len(schedules) * math.prod(len(values) for _, values in axes)
        if count > max_cases:
            raise StudyError(f"{path} : {count} cas, plus que la limite de {max_cases} (--max-cases)")
        for schedule in schedules:
            for combination in itertools.product(*(values for _, values in axes)):
                case = {"schedule": resolve(schedule), "periodic": periodic, **limits, **fixed}
                case.update(zip((k for k, _ in axes), combination))
                cases.append(case)
    else:
        if not isinstance(listed, list) or not all(isinstance(e, dict) for e in listed):
            raise StudyError(f"{path} : [[cases]] doit être une liste de tables")
        count = sum(1 if "schedule" in e else max(len(schedules), 1) for e in listed)
        if count > max_cases:
            raise StudyError(f"{path} : {count} cas, plus que la limite de {max_cases} (--max-cases)")
        for number, entry in enumerate(listed, 1):
            where = f"{path} [[cases]] n° {number}"
            case = {"periodic": periodic, **limits, **fixed}
            for key, value in _flat(entry).items():
                if key == "periodic":
                    if not isinstance(value, bool):
                        raise StudyError(f"{where} : periodic est true ou false")
                    case["periodic"] = value
                elif key == "mode":
                    case["periodic"] = _mode(value, where)
                elif key in ("schedule", "max_cycles", "max_steps", "timeout"):
                    case[key] = value
                else:
                    case[_keyword(key, where)] = value
            if "schedule" in case:
                if not isinstance(case["schedule"], str):
                    raise StudyError(f"{where} : schedule est un chemin entre guillemets")
                case["schedule"] = resolve(case["schedule"])
                cases.append(case)
            elif schedules:
                cases.extend({**case, "schedule": resolve(s)} for s in schedules)
            else:
                raise StudyError(f"{where} : aucun fichier de données (schedule)")
    return cases


def _split(case):
    """A case's run options and its parameters."""
    options = {k: case[k] for k in _CASE_KEYS if k in case}
    parameters = {k: v for k, v in case.items() if k not in _CASE_KEYS}
    return options, parameters


def run_case(number, case, schedule, want_field=False, cancel=None):
    """One case, where a worker runs it: the table's row, and the field's .npy bytes when asked.

    `schedule` is the Schedule read where the study started, or the French reason it could not
    be read. Never raises for a case that cannot run: the row says why.
    """
    # A worker runs case after case: each reuses the memory the one before freed.
    tepidor._core.keep_freed_memory()
    options, parameters = _split(case)
    row = _row_head(number, case, schedule)
    try:
        if isinstance(schedule, str):
            raise tepidor.ScheduleError(schedule)
        result = tepidor.run(
            schedule,
            tepidor.Parameters(**parameters),
            periodic=options.get("periodic", False),
            max_steps=options.get("max_steps"),
            max_cycles=options.get("max_cycles"),
            log=None,
            threads=1,
            timeout=options.get("timeout"),
            _cancel=cancel,
        )
    except (tepidor.Error, ValueError, TypeError) as e:
        row.update(status="error", error=str(e))
        return row, None
    if result.stop_reason == "interrupted":
        row.update(status="error", error="interrompu")
        return row, None
    row.update(status="ok", error="")
    row.update({k: result.summary.get(k) for k in _SUMMARY_COLUMNS})
    return row, (result.field_npy if want_field else None)


def _row_head(number, case, schedule):
    path = case.get("schedule")
    name = path.name if isinstance(path, tepidor.Schedule) else os.path.basename(os.fspath(path or ""))
    row = {"case": number, "schedule": name, "mode": "periodic" if case.get("periodic") else "convergence"}
    row.update(_split(case)[1])
    return row


def _cpus():
    # As the kernel counts them: the affinity mask (taskset counts), capped by a cgroup quota.
    return tepidor._core.usable_cpus()


class _Progress:
    """A progress bar on standard error while cases finish."""

    def __init__(self, total, enabled):
        self.total, self.enabled, self.done, self.failed = total, enabled, 0, 0
        self.start = time.monotonic()
        self.show()

    def advance(self, row):
        self.done += 1
        self.failed += row["status"] != "ok"
        self.show()

    def show(self):
        if not self.enabled:
            return
        width = 30
        filled = width * self.done // max(self.total, 1)
        elapsed = time.monotonic() - self.start
        errors = f", {self.failed} en erreur" if self.failed else ""
        sys.stderr.write(
            f"\r[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total} cas{errors}  {elapsed:.1f} s "
        )
        sys.stderr.flush()

    def end(self):
        if self.enabled:
            sys.stderr.write("\n")
            sys.stderr.flush()
            self.enabled = False


def _read_schedules(cases):
    """Each schedule file once, where the study starts: a Schedule, or the French reason."""
    read = {}
    for case in cases:
        schedule = case.get("schedule")
        if isinstance(schedule, tepidor.Schedule) or schedule is None:
            continue
        path = os.fspath(schedule)
        if path not in read:
            try:
                read[path] = tepidor.read_schedule(path)
            except tepidor.ScheduleError as e:
                read[path] = str(e)
    return read


def _columns(given, field):
    columns = ["case", "schedule", "mode"]
    # The parameters any case sets, in the study file's order.
    columns += [keyword for _, keyword, *_ in tepidor.PARAMETER_KEYS if keyword in given]
    columns += sorted(given - set(columns) - set(COLUMNS) - _CASE_KEYS - {"field"})
    columns += list(COLUMNS)
    if field:
        columns.append("field")
    return columns


def _table(rows):
    columns = _columns({key for row in rows for key in row}, any("field" in row for row in rows))
    try:
        import pandas
    except ImportError:
        return [{c: row.get(c) for c in columns} for row in rows]
    table = pandas.DataFrame([{c: row.get(c) for c in columns} for row in rows], columns=columns)
    # Counts stay integers beside the error rows that have none.
    for column in ("cycles", "steps"):
        table[column] = table[column].astype("Int64")
    return table


def run(study, client=None, workers=None, fields=None, progress=None, on_row=None, outputs=(), max_cases=MAX_CASES):
    """Runs every case of a study and returns its table, one row per case, in the cases' order.

    study: a study file's path, or a list of cases (dicts with "schedule", a path or a
    tepidor.Schedule; parameter keywords; optionally "periodic", "max_cycles", "max_steps",
    "timeout" in seconds). client: None runs the cases here on `workers` threads (one per CPU
    this process may use by default); a distributed.Client, a LocalCluster, or the address of a
    running scheduler ("tcp://HOST:8786") sends them there. fields: a folder where each case's
    final field is saved as case-NNN.npy, checked before any case runs, never over an input or
    one of `outputs`. progress: a progress bar on standard error (by default when it is a
    terminal). on_row(row): called for each row as its case finishes. The table is a pandas
    DataFrame, or a list of dicts without pandas. Ctrl+C, or a cluster left without workers,
    raises StudyInterrupted with the finished rows.
    """
    study_path = None
    if isinstance(study, (str, bytes, os.PathLike)):
        study_path = os.fsdecode(os.fspath(study))
        cases = load(study, max_cases)
    else:
        if isinstance(study, dict) or not hasattr(study, "__iter__"):
            raise StudyError("une liste de cas (des dictionnaires) est attendue")
        cases = list(study)
        if len(cases) > max_cases:
            raise StudyError(f"{len(cases)} cas, plus que la limite de {max_cases}")
        if not all(isinstance(c, dict) for c in cases):
            raise StudyError("chaque cas est un dictionnaire (schedule, paramètres…)")
        # Dotted keys by their keyword, so that a parameter has one column; an unknown key stays
        # as given, for its case's error row.
        cases = [{_KEYWORD_OF.get(k, k): v for k, v in c.items()} for c in cases]
    for case in cases:
        if "schedule" not in case:
            raise StudyError("un cas sans fichier de données (schedule)")
    inputs = _inputs(cases) + ([study_path] if study_path else [])
    if fields is not None:
        fields = _check_fields(fields, len(cases), inputs + list(outputs))
    if progress is None:
        progress = sys.stderr.isatty()
    schedules = _read_schedules(cases)
    run_args = (cases, schedules, fields, progress, inputs + list(outputs), on_row)
    if client is None:
        return _table(_gather_threads(workers or _cpus(), *run_args))

    import distributed

    own_client = None
    if isinstance(client, (str, bytes)):
        own_client = connect(client)
        client = own_client
    elif not isinstance(client, distributed.Client) and hasattr(client, "scheduler_address"):
        own_client = distributed.Client(client)  # a LocalCluster, or any cluster object
        client = own_client
    elif not isinstance(client, distributed.Client):
        raise StudyError(f"client : distributed.Client, LocalCluster ou adresse attendu, pas {type(client).__name__}")
    try:
        return _table(_gather(client, *run_args))
    finally:
        if own_client is not None:
            own_client.close()


def connect(address, timeout=5):
    """A Client of the scheduler at `address`, or StudyError naming it within `timeout` seconds."""
    import distributed

    address = os.fsdecode(address)
    try:
        return distributed.Client(address, timeout=timeout)
    except (OSError, ValueError, TypeError, ImportError) as e:  # no scheduler, no address, a protocol not installed
        reason = str(e) or type(e).__name__
        raise StudyError(f"ordonnanceur Dask injoignable : {address} ({reason})") from None
    except Exception as e:  # the connect timeout comes as distributed's own errors too
        raise StudyError(f"ordonnanceur Dask injoignable : {address} ({type(e).__name__}: {e})") from None


def _check_fields(fields, count, protected):
    """The fields' folder, made; every field's path checked before any case runs, so that a study
    never ends on a field it may not write, nor writes one over an input or the table."""
    fields = os.fsdecode(os.fspath(fields))
    os.makedirs(fields, exist_ok=True)
    for number in range(count):
        tepidor._core.check_output(_field_path(fields, number), "le champ de température", protected)
    return fields


def _field_path(fields, number):
    return os.path.join(fields, f"case-{number:03d}.npy")


def local_cluster(workers=None, largest_case_bytes=None):
    """A LocalCluster for a study: `workers` worker processes (one per CPU this process may use
    by default) of one thread each; with `largest_case_bytes`, fewer when the memory this process
    may use cannot give each worker that much, and each worker's memory limit its share."""
    import dask
    import distributed

    count = workers or _cpus()
    usable = tepidor._core.usable_memory()
    if largest_case_bytes:
        # A worker's own interpreter and libraries take some 150 MB beside its case.
        count = max(1, min(count, int(usable // (largest_case_bytes + 150e6))))

    # Without the workers' profiler, which samples every 10 ms and so takes a CPU from a run
    # where every CPU runs one; nobody reads it without a dashboard. (The malloc trim threshold
    # the nanny sets is replaced by run_case's own in each worker.)
    with dask.config.set({"distributed.worker.profile.enabled": False}):
        return distributed.LocalCluster(
            n_workers=count,
            threads_per_worker=1,
            processes=True,
            dashboard_address=None,
            silence_logs=40,
            memory_limit=int(usable // count),
        )


def _largest_case_bytes(cases):
    largest = 0.0
    for case in cases:
        options, parameters = _split(case)
        try:
            values = tepidor.Parameters(**parameters).to_dict()
        except (tepidor.Error, ValueError, TypeError):
            continue
        largest = max(largest, tepidor._core.estimated_memory(values, options.get("periodic") is True))
    return largest


def _estimated_cost(case):
    """A case's cost relative to the others, from its parameters alone: the cells, times the steps
    to a converged cycle (the time the ground takes to settle, depth² ρc / λ, over the time step),
    or for the periodic solve the sparse factorisation's growth with the cells. 0 for a case
    whose parameters are refused: its row is ready at once."""
    options, parameters = _split(case)
    try:
        p = tepidor.Parameters(**parameters).to_dict()
    except (tepidor.Error, ValueError, TypeError):
        return 0.0
    cells = float(p["domain_columns"]) * p["domain_rows"]
    if options.get("periodic"):
        return cells**1.5
    settling = p["domain_length_y"] ** 2 * p["soil_density"] * p["soil_heat_capacity"] / p["soil_conductivity"]
    return cells * settling / p["run_time_step"]


def _schedules_of(cases, schedules):
    return [
        c["schedule"] if isinstance(c["schedule"], tepidor.Schedule) else schedules[os.fspath(c["schedule"])]
        for c in cases
    ]


class _Collector:
    """The finished rows, in the cases' order, each handed to on_row and the progress bar as it
    comes, its field written at once."""

    def __init__(self, cases, fields, progress, protected, on_row):
        self.cases, self.fields, self.protected, self.on_row = cases, fields, protected, on_row
        self.rows = [None] * len(cases)
        self.bar = _Progress(len(cases), progress)

    def add(self, number, row, field):
        if field is not None:
            path = _field_path(self.fields, number)
            tepidor._core.write_replacing(path, field, "le champ de température", self.protected)
            row["field"] = path
        self.rows[number] = row
        if self.on_row is not None:
            self.on_row(row)
        self.bar.advance(row)

    def failed(self, number, error):
        row = _row_head(number, self.cases[number], None)
        row.update(status="error", error=error)
        self.add(number, row, None)

    def stop(self, reason):
        self.bar.end()
        done = [r for r in self.rows if r is not None]
        raise StudyInterrupted(_table(done), len(self.rows) - len(done), reason)


def _gather_threads(workers, cases, schedules, fields, progress, protected, on_row):
    read = _schedules_of(cases, schedules)
    collector = _Collector(cases, fields, progress, protected, on_row)
    cancel = threading.Event()
    order = sorted(range(len(cases)), key=lambda n: -_estimated_cost(cases[n]))
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(workers, len(cases) or 1)))
    futures = {pool.submit(run_case, n, cases[n], read[n], fields is not None, cancel): n for n in order}
    pending = set(futures)
    try:
        while pending:
            # In short waits, so that Ctrl+C reaches this thread at once.
            done, pending = concurrent.futures.wait(pending, timeout=0.2, return_when="FIRST_COMPLETED")
            for future in done:
                row, field = future.result()
                collector.add(futures[future], row, field)
    except StudyInterrupted:
        raise
    except KeyboardInterrupt:
        cancel.set()
        pool.shutdown(wait=True, cancel_futures=True)
        collector.stop("interrompu (Ctrl+C)")
    finally:
        cancel.set()
        pool.shutdown(wait=True, cancel_futures=True)
    collector.bar.end()
    return collector.rows


def _gather(client, cases, schedules, fields, progress, protected, on_row):
    import distributed

    read = _schedules_of(cases, schedules)
    # The costliest cases first, which the cluster starts in that order: a long case started last
    # leaves the other workers idle until it ends. One message for all the cases: submitted one
    # by one, the last of sixty left the client some 50 ms after the first, while most workers
    # waited.
    order = sorted(range(len(cases)), key=lambda n: -_estimated_cost(cases[n]))
    submitted = client.map(
        run_case,
        order,
        [cases[n] for n in order],
        [read[n] for n in order],
        [fields is not None] * len(cases),
        pure=False,
    )
    futures = dict(zip(submitted, order))
    collector = _Collector(cases, fields, progress, protected, on_row)
    pending = set(futures)
    alone_since = None
    try:
        while pending:
            try:
                finished = distributed.wait(pending, timeout=1, return_when="FIRST_COMPLETED")
                done, pending = set(finished.done), set(finished.not_done)
            except distributed.TimeoutError:
                done = set()
            for future in done:
                number = futures[future]
                try:
                    row, field = future.result()
                except Exception as e:  # a worker lost, or the module missing on one
                    collector.failed(number, f"{type(e).__name__}: {e}")
                    continue
                collector.add(number, row, field)
            if pending and not done:
                # A scheduler gone, or one without workers, would leave the study waiting for ever.
                workers = 0 if client.status != "running" else len(client.scheduler_info().get("workers", {}))
                alone_since = None if workers else alone_since or time.monotonic()
                if alone_since is not None and time.monotonic() - alone_since > NO_WORKER_SECONDS:
                    for future in pending:
                        future.cancel()
                    where = "ordonnanceur perdu" if client.status != "running" else "plus aucun processus de calcul"
                    collector.stop(f"{where} depuis {NO_WORKER_SECONDS:.0f} s")
    except StudyInterrupted:
        raise
    except KeyboardInterrupt:
        for future in pending:
            future.cancel()
        collector.stop("interrompu (Ctrl+C)")
    collector.bar.end()
    return collector.rows


def _inputs(cases):
    return sorted({os.fspath(c["schedule"]) for c in cases if not isinstance(c["schedule"], tepidor.Schedule)})


def write_csv(table, path, inputs=()):
    """Writes the table as CSV (UTF-8, point decimals, one header row), whole or not at all, and
    never over one of `inputs` or a special file."""
    import csv
    import io

    rows = table.to_dict("records") if hasattr(table, "to_dict") else list(table)
    columns = list(table.columns) if hasattr(table, "columns") else (list(rows[0]) if rows else [])
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(columns)
    for row in rows:
        writer.writerow(_csv_cells(row, columns))
    tepidor._core.write_replacing(os.fspath(path), text.getvalue().encode(), "le tableau des résultats", list(inputs))


def _csv_cells(row, columns):
    return ["" if _missing(row.get(c)) else _cell(row.get(c)) for c in columns]


class _Journal:
    """The rows as they finish, appended to a table beside the results (OUT.partial), so that a
    study killed outright leaves every finished row on disk; removed once the table is written."""

    def __init__(self, path, columns):
        import csv

        self.path, self.columns = path, columns
        self.file = open(path, "w", newline="", encoding="utf-8")
        self.writer = csv.writer(self.file, lineterminator="\n")
        self.writer.writerow(columns)
        self.file.flush()

    def append(self, row):
        self.writer.writerow(_csv_cells(row, self.columns))
        self.file.flush()

    def remove(self):
        self.file.close()
        os.unlink(self.path)


def _missing(value):
    if value is None or (isinstance(value, float) and value != value):
        return True
    return type(value).__name__ == "NAType"  # pandas' missing integer


def _cell(value):
    return repr(value) if isinstance(value, float) else value


def main(argv=None):
    """tepidor-study STUDY.toml --out results.csv [--scheduler ADDRESS] [--workers N] [--fields DIR]
    [--timeout S] [--max-cases N]"""
    import argparse
    import collections
    import signal

    parser = argparse.ArgumentParser(
        prog="tepidor-study", description="Une étude : les cas d'un fichier TOML, répartis sur les cœurs ou sur une grappe Dask."
    )
    parser.add_argument("study", help="fichier d'étude (TOML)")
    parser.add_argument("--out", required=True, help="tableau des résultats (CSV)")
    parser.add_argument("--scheduler", help="adresse d'un ordonnanceur Dask, par exemple tcp://HOTE:8786")
    parser.add_argument("--workers", type=int, help="processus de calcul locaux (par défaut un par cœur)")
    parser.add_argument("--fields", help="dossier où écrire le champ final de chaque cas (.npy)")
    parser.add_argument("--timeout", type=float, help="secondes qu'un cas peut durer avant de devenir une erreur")
    parser.add_argument("--max-cases", type=int, default=MAX_CASES, help=f"cas au plus ({MAX_CASES} par défaut)")
    parser.add_argument("--quiet", action="store_true", help="sans barre de progression")
    args = parser.parse_args(argv)
    if args.scheduler and args.workers:
        parser.error("--workers est sans objet avec --scheduler")
    if args.workers is not None and args.workers < 1:
        parser.error("--workers : nombre entier positif attendu")
    if args.timeout is not None and not 0 < args.timeout < float("inf"):
        parser.error("--timeout : un nombre de secondes positif attendu")
    if args.max_cases < 1:
        parser.error("--max-cases : nombre entier positif attendu")
    # A stop by the system is a stop by the person: the finished rows are written all the same.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    partial = args.out + ".partial"
    journal = client = cluster = None
    try:
        cases = load(args.study, args.max_cases)
        if args.timeout is not None:
            for case in cases:
                case["timeout"] = args.timeout
        inputs = [args.study] + _inputs(cases)
        # Refused before any case runs, so that a long study never ends on an output it may not write.
        tepidor._core.check_output(args.out, "le tableau des résultats", inputs)
        tepidor._core.check_output(partial, "le tableau des résultats en cours", inputs + [args.out])
        if args.fields is not None:
            _check_fields(args.fields, len(cases), inputs + [args.out, partial])
        if args.scheduler:
            client = connect(args.scheduler)
        else:
            import distributed

            cluster = local_cluster(args.workers, _largest_case_bytes(cases))
            client = distributed.Client(cluster)
        given = {key for case in cases for key in _row_head(0, case, None)}
        journal = _Journal(partial, _columns(given, args.fields is not None))
        table = run(
            cases,
            client=client,
            fields=args.fields,
            progress=False if args.quiet else None,
            on_row=journal.append,
            outputs=[args.out, partial],
            max_cases=args.max_cases,
        )
        write_csv(table, args.out, inputs)
        journal.remove()
    except StudyInterrupted as e:
        write_csv(e.table, args.out, inputs)
        journal.remove()
        done = len(e.table)
        print(f"tepidor-study : {e.reason} ; {done} cas terminés écrits dans {args.out}, {e.missing} manquants",
              file=sys.stderr)
        return 130 if "Ctrl+C" in e.reason else 1
    except (StudyError, tepidor.Error) as e:
        print(f"tepidor-study : {e}", file=sys.stderr)
        return 2
    except OSError as e:  # the fields' folder, the partial table
        where = f"{e.filename} ({e.strerror})" if e.filename else str(e)
        print(f"tepidor-study : {where}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:  # before any case ran
        print("tepidor-study : interrompu avant le premier cas", file=sys.stderr)
        return 130
    finally:
        # What a cluster that lost its workers or its scheduler logs while it closes is no news.
        import logging

        logging.getLogger("distributed").setLevel(logging.CRITICAL)
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    rows = table.to_dict("records") if hasattr(table, "to_dict") else table
    errors = collections.Counter(_first_line(r["error"]) for r in rows if r["status"] != "ok")
    failed = sum(errors.values())
    print(f"{len(rows)} cas, {failed} en erreur ; résultats : {args.out}", file=sys.stderr)
    for error, count in errors.most_common():
        print(f"  {count} × {error}", file=sys.stderr)
    return 1 if failed else 0


def _first_line(text):
    line = str(text).strip().splitlines()[0] if str(text).strip() else "?"
    return line if len(line) <= 200 else line[:199] + "…"
