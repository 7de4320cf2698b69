"""Studies: many runs of the model, spread over the cores of this machine or over a Dask cluster.

A study file (TOML) names the schedules, the mode, the parameters every case shares, and either
a grid of parameter values whose product gives the cases or a list of cases:

    [study]
    mode = "periodic"                      # or "convergence"
    schedules = ["hiver-semaine.txt"]      # relative to the study file
    # max_cycles = 200, max_steps = ...    # the run's limits, as tepidor.run takes them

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
figures. A case that cannot run (a bad schedule, parameters refused) is a row with its error.
"""

import itertools
import os
import sys
import time
import tomllib

import tepidor

__all__ = ["StudyError", "load", "run", "local_cluster", "write_csv", "COLUMNS", "main"]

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
_CASE_KEYS = {"schedule", "periodic", "max_cycles", "max_steps"}


class StudyError(ValueError):
    """A study that cannot be read: the file, and what is wrong with it, in French."""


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


def load(path):
    """The cases of a study file, as tepidor.study.run takes them (schedules as paths)."""
    path = os.fspath(path)
    try:
        with open(path, "rb") as f:
            document = tomllib.load(f)
    except OSError as e:
        raise StudyError(f"Impossible de lire l'étude : {path} ({e.strerror})") from None
    except tomllib.TOMLDecodeError as e:
        raise StudyError(f"{path} : syntaxe TOML incorrecte ({e})") from None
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
        if key not in ("mode", "schedules", "max_cycles", "max_steps"):
            raise StudyError(f"{where_('study')} : clé inconnue « {key} »")
    periodic = _mode(head.get("mode", "convergence"), where_("study"))
    schedules = head.get("schedules", [])
    if isinstance(schedules, str):
        schedules = [schedules]
    if not isinstance(schedules, list) or not all(isinstance(s, str) for s in schedules):
        raise StudyError(f"{where_('study')} : schedules est une liste de chemins entre guillemets")

    def resolve(schedule):
        return schedule if os.path.isabs(schedule) else os.path.normpath(os.path.join(base, schedule))

    limits = {k: head[k] for k in ("max_cycles", "max_steps") if k in head}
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
        for schedule in schedules:
            for combination in itertools.product(*(values for _, values in axes)):
                case = {"schedule": resolve(schedule), "periodic": periodic, **limits, **fixed}
                case.update(zip((k for k, _ in axes), combination))
                cases.append(case)
    else:
        if not isinstance(listed, list):
            raise StudyError(f"{path} : [[cases]] doit être une liste de tables")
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
                elif key in ("schedule", "max_cycles", "max_steps"):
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


def run_case(number, case, schedule, want_field=False):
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
            periodic=bool(options.get("periodic", False)),
            max_steps=options.get("max_steps"),
            max_cycles=options.get("max_cycles"),
            log=None,
            threads=1,
        )
    except (tepidor.Error, ValueError, TypeError) as e:
        row.update(status="error", error=str(e))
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
        if self.done == self.total:
            sys.stderr.write("\n")
        sys.stderr.flush()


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


def _table(rows):
    columns = ["case", "schedule", "mode"]
    given = {key for row in rows for key in row}
    # The parameters any case sets, in the study file's order.
    columns += [keyword for _, keyword, *_ in tepidor.PARAMETER_KEYS if keyword in given]
    columns += sorted(given - set(columns) - set(COLUMNS) - _CASE_KEYS - {"field"})
    columns += list(COLUMNS)
    if any("field" in row for row in rows):
        columns.append("field")
    try:
        import pandas
    except ImportError:
        return [{c: row.get(c) for c in columns} for row in rows]
    table = pandas.DataFrame([{c: row.get(c) for c in columns} for row in rows], columns=columns)
    # Counts stay integers beside the error rows that have none.
    for column in ("cycles", "steps"):
        table[column] = table[column].astype("Int64")
    return table


def run(study, client=None, workers=None, fields=None, progress=None):
    """Runs every case of a study and returns its table, one row per case, in the cases' order.

    study: a study file's path, or a list of cases (dicts with "schedule", a path or a
    tepidor.Schedule; parameter keywords; optionally "periodic", "max_cycles", "max_steps").
    client: a distributed.Client, or an address ("tcp://HOST:8786") of a running scheduler;
    None starts a LocalCluster of worker processes, `workers` of them (one per CPU this process
    may use by default). fields: a folder where each case's final field is saved as
    case-NNN.npy. progress: a progress bar on standard error (by default when it is a terminal).
    The table is a pandas DataFrame, or a list of dicts without pandas.
    """
    study_path = None
    if isinstance(study, (str, os.PathLike)):
        study_path = os.fspath(study)
        cases = load(study)
    else:
        # Dotted keys by their keyword, so that a parameter has one column; an unknown key stays
        # as given, for its case's error row.
        cases = [{_KEYWORD_OF.get(k, k): v for k, v in c.items()} for c in study]
    for case in cases:
        if "schedule" not in case:
            raise StudyError("un cas sans fichier de données (schedule)")
    if fields is not None:
        fields = os.fspath(fields)
        os.makedirs(fields, exist_ok=True)
    if progress is None:
        progress = sys.stderr.isatty()
    schedules = _read_schedules(cases)

    import distributed

    own_cluster = own_client = None
    if client is None or isinstance(client, str):
        if client is None:
            own_cluster = local_cluster(workers)
            own_client = distributed.Client(own_cluster)
        else:
            try:
                own_client = distributed.Client(client)
            except (OSError, ValueError) as e:  # no scheduler there, or not an address
                raise StudyError(f"ordonnanceur Dask injoignable : {client} ({e})") from None
        client = own_client
    try:
        inputs = _inputs(cases) + ([study_path] if study_path else [])
        return _table(_gather(client, cases, schedules, fields, progress, inputs))
    finally:
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()


def local_cluster(workers=None):
    """The LocalCluster a study starts when given no client: `workers` worker processes (one per
    CPU this process may use by default) of one thread each."""
    import dask
    import distributed

    # Without the workers' profiler, which samples every 10 ms and so takes a CPU from a run
    # where every CPU runs one; nobody reads it without a dashboard. (The malloc trim threshold
    # the nanny sets is replaced by run_case's own in each worker.)
    with dask.config.set({"distributed.worker.profile.enabled": False}):
        return distributed.LocalCluster(
            n_workers=workers or _cpus(),
            threads_per_worker=1,
            processes=True,
            dashboard_address=None,
            silence_logs=40,
        )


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


def _gather(client, cases, schedules, fields, progress, inputs):
    import distributed

    read = [
        c["schedule"] if isinstance(c["schedule"], tepidor.Schedule) else schedules[os.fspath(c["schedule"])]
        for c in cases
    ]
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
    rows = [None] * len(cases)
    bar = _Progress(len(cases), progress)
    for future in distributed.as_completed(futures):
        number = futures[future]
        try:
            row, field = future.result()
        except Exception as e:  # a worker lost, or the module missing on one
            row, field = _row_head(number, cases[number], None), None
            row.update(status="error", error=f"{type(e).__name__}: {e}")
        if field is not None:
            path = os.path.join(fields, f"case-{number:03d}.npy")
            tepidor._core.write_replacing(path, field, "le champ de température", inputs)
            row["field"] = path
        rows[number] = row
        bar.advance(row)
    return rows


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
        writer.writerow(["" if _missing(row.get(c)) else _cell(row.get(c)) for c in columns])
    tepidor._core.write_replacing(os.fspath(path), text.getvalue().encode(), "le tableau des résultats", list(inputs))


def _missing(value):
    if value is None or (isinstance(value, float) and value != value):
        return True
    return type(value).__name__ == "NAType"  # pandas' missing integer


def _cell(value):
    return repr(value) if isinstance(value, float) else value


def main(argv=None):
    """tepidor-study STUDY.toml --out results.csv [--scheduler ADDRESS] [--workers N] [--fields DIR]"""
    import argparse

    parser = argparse.ArgumentParser(
        prog="tepidor-study", description="Une étude : les cas d'un fichier TOML, répartis sur les cœurs ou sur une grappe Dask."
    )
    parser.add_argument("study", help="fichier d'étude (TOML)")
    parser.add_argument("--out", required=True, help="tableau des résultats (CSV)")
    parser.add_argument("--scheduler", help="adresse d'un ordonnanceur Dask, par exemple tcp://HOTE:8786")
    parser.add_argument("--workers", type=int, help="processus de calcul locaux (par défaut un par cœur)")
    parser.add_argument("--fields", help="dossier où écrire le champ final de chaque cas (.npy)")
    parser.add_argument("--quiet", action="store_true", help="sans barre de progression")
    args = parser.parse_args(argv)
    if args.scheduler and args.workers:
        parser.error("--workers est sans objet avec --scheduler")
    if args.workers is not None and args.workers < 1:
        parser.error("--workers : nombre entier positif attendu")
    try:
        cases = load(args.study)
        inputs = [args.study] + _inputs(cases)
        # Refused before any case runs, so that a long study never ends on an output it may not write.
        tepidor._core.check_output(args.out, "le tableau des résultats", inputs)
        table = run(
            cases,
            client=args.scheduler,
            workers=args.workers,
            fields=args.fields,
            progress=False if args.quiet else None,
        )
        write_csv(table, args.out, inputs)
    except (StudyError, tepidor.Error) as e:
        print(f"tepidor-study : {e}", file=sys.stderr)
        return 2
    except OSError as e:  # the fields' folder
        where = f"{e.filename} ({e.strerror})" if e.filename else str(e)
        print(f"tepidor-study : {where}", file=sys.stderr)
        return 2
    rows = table.to_dict("records") if hasattr(table, "to_dict") else table
    failed = sum(r["status"] != "ok" for r in rows)
    print(f"{len(rows)} cas, {failed} en erreur ; résultats : {args.out}", file=sys.stderr)
    return 1 if failed else 0
