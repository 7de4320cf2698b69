"""Tepidor from Python: the heat model of the ground under a building heated by a buried source.

    import tepidor
    schedule = tepidor.read_schedule("hiver-semaine.txt")
    result = tepidor.run(schedule, tepidor.Parameters(soil_conductivity=1.2), periodic=True)
    result.floor_heat_kwh, result.field.shape        # -16.9..., (150, 100)

The numbers are the batch tool's (tepidor-batch) for the same run, bit for bit; the messages of
the errors are the program's own, in French. Studies of many runs: tepidor.study.
"""

import io as _io
import json as _json
import operator as _operator
import os as _os

import numpy as _np

from . import _core
from ._core import Error, ParameterError, RunTimeout, ScheduleError

__version__ = "1.0.0"

__all__ = [
    "__version__",
    "Error",
    "RunTimeout",
    "ParameterError",
    "ScheduleError",
    "Schedule",
    "read_schedule",
    "read_weather",
    "Parameters",
    "PARAMETER_KEYS",
    "Result",
    "run",
]

# Every parameter: (dotted key of the study file, Python keyword, French label, unit, type).
PARAMETER_KEYS = tuple(_core.parameter_table())
_KEYWORDS = tuple(k[1] for k in PARAMETER_KEYS)

_SCHEDULE_DTYPE = _np.dtype([("hour", "<f4"), ("power", "<f4"), ("exterior_temperature", "<f4")])


class Schedule:
    """A heating schedule as the program reads it: the rows up to the cycle's end row.

    `rows` is a NumPy structured array (hour in h, power in W, exterior_temperature in °C) of
    float32, the values the model runs on. `irradiance`, for rows made from a weather file, is
    each row's global horizontal irradiance (W/m², float32), or None. A schedule is plain data: it
    pickles, so that a study reads its files once, where it is started, and sends the rows to the
    workers.
    """

    def __init__(self, path, rows, weather=False, irradiance=None):
        self.path = _os.fsdecode(path)
        try:
            self.rows = _np.asarray(rows, dtype=_SCHEDULE_DTYPE)
        except (TypeError, ValueError) as e:
            raise ScheduleError(f"Erreur dans la structure des données ({e})") from None
        if self.rows.ndim != 1:
            raise ScheduleError("Erreur dans la structure des données (une ligne par rangée attendue)")
        # The reader's bounds, before a run meets them: NaN or an hour of 1e9 never end a cycle.
        _core.check_schedule(_flat_rows(self.rows))
        # Rows made from a weather file (read_weather): a year of hours.
        self.weather = weather
        self.irradiance = None
        if irradiance is not None:
            self.irradiance = _np.ascontiguousarray(irradiance, dtype="<f4")
            if self.irradiance.shape != (len(self.rows),):
                raise ScheduleError("Erreur dans la structure des données (un éclairement par ligne attendu)")
            _core.check_schedule(self._model_rows())

    def _model_rows(self):
        """The rows as the model takes them: (n, 3) float32, or (n, 4) with the irradiance."""
        flat = _flat_rows(self.rows)
        irradiance = getattr(self, "irradiance", None)  # a schedule pickled before it had one
        if irradiance is None:
            return flat
        return _np.ascontiguousarray(_np.column_stack([flat, irradiance]), dtype="<f4")

    def __len__(self):
        return len(self.rows)

    def __repr__(self):
        return f"Schedule({self.path!r}, {len(self.rows)} rows)"

    @property
    def name(self):
        return _os.path.basename(self.path)


def _flat_rows(rows):
    return _np.ascontiguousarray(rows).view("<f4").reshape(-1, 3)


def _path_bytes(path):
    """A path as the system takes it: str or bytes, any bytes, never cut at a NUL."""
    return _os.fsencode(_os.fspath(path))


def read_schedule(path):
    """Reads a schedule file with the program's reader; tepidor.ScheduleError says why it cannot."""
    path = _path_bytes(path)
    return Schedule(path, _core.read_schedule(path))


def read_weather(path, schedule=None, heating_from=None, heating_to=None):
    """The rows of a run on a weather file (EPW or CSV), as tepidor-batch --weather makes them:
    the exterior temperature hour by hour; the power from the file's power_W column, else from
    `schedule` (a schedule file's path) repeated; zero outside the heating season from
    `heating_from` to `heating_to` ("10-15", "04-15") when they are given. Errors are
    tepidor.ScheduleError with the line at fault."""
    path = _os.fspath(path)
    schedule = "" if schedule is None else _os.fspath(schedule)
    made = _np.asarray(_core.weather_rows(path, schedule, heating_from, heating_to), dtype="<f4").reshape(-1, 4)
    rows = _np.zeros(len(made), dtype=_SCHEDULE_DTYPE)
    rows["hour"], rows["power"], rows["exterior_temperature"] = made[:, 0], made[:, 1], made[:, 2]
    return Schedule(path, rows, weather=True, irradiance=made[:, 3])


class Parameters:
    """Every input of a study, by keyword (soil_conductivity, domain_columns, run_time_step...).

    soil_layers takes the conservative scheme's layers from the surface down, a list of dicts
    with thickness (m; the last layer's may be left out, it fills the domain), conductivity,
    density and heat_capacity. Keywords left out keep their defaults. The values are checked as the batch tool checks them,
    each refusal a tepidor.ParameterError with the program's French message. The dotted keys of
    the study file (soil.conductivity) are taken too.
    """

    __slots__ = ("_values", "schedule", "source")

    def __init__(self, **values):
        self._values = _core.resolve_parameters(values)
        # The schedule a study file names, and the file, when the parameters come from one: an
        # input that a run's log may not replace.
        self.schedule = None
        self.source = None

    @classmethod
    def from_toml(cls, path):
        """The parameters of a study file (TOML); .schedule is the schedule's path it names, or None."""
        values, schedule = _core.read_study(_os.fspath(path))
        parameters = cls(**values)
        parameters.schedule = schedule
        parameters.source = _os.fspath(path)
        return parameters

    def replace(self, **values):
        """A copy with some values changed."""
        merged = dict(self._values)
        merged.update(values)
        return Parameters(**merged)

    def to_dict(self):
        """Every parameter by keyword, in the study file's order; soil_layers is a list of dicts
        (thickness, conductivity, density, heat_capacity), from the surface down."""
        values = dict(self._values)
        values["soil_layers"] = [dict(layer) for layer in values["soil_layers"]]
        return values

    def __getattr__(self, name):
        # Only the parameters: a copy or an unpickling asks for the slots before they are set.
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            value = self._values[name]
        except KeyError:
            raise AttributeError(name) from None
        # A copy of the layers: changed in place, they would skip the checks and the hash.
        return [dict(layer) for layer in value] if name == "soil_layers" else value

    def __eq__(self, other):
        return isinstance(other, Parameters) and self._values == other._values

    def __hash__(self):
        # The layers are lists of dicts: hashed by their values.
        return hash(
            tuple(
                (k, tuple(tuple(layer.items()) for layer in v) if k == "soil_layers" else v)
                for k, v in self._values.items()
            )
        )

    def __getstate__(self):
        return (self._values, self.schedule, self.source)

    def __setstate__(self, state):
        self._values, self.schedule, self.source = state

    def __repr__(self):
        defaults = _DEFAULTS
        changed = ", ".join(f"{k}={v!r}" for k, v in self._values.items() if defaults.get(k) != v)
        return f"Parameters({changed})"


_DEFAULTS = _core.resolve_parameters({})


class Result:
    """What a run gives: the batch tool's summary (a dict, as --json prints it), the final field
    (float32, shape (columns, rows), `field_npy` the bytes of --field-out FILE.npy), the field on
    its scheme's own cells as --field-out FILE.npz holds it (`temperature`, float64, shape
    (columns, rows) from the left and from the surface down, at the cell centres `x` and `depth`,
    m), and the run's tables, `records` (one row per hourly record) and `cycles_table` (one row
    per completed cycle, with its energy balance), with the columns of --records-csv and
    --cycles-csv."""

    def __init__(self, summary, field, field_npy, records=None, cycles_table=None, time_series_netcdf=None,
                 temperature=None, x=None, depth=None):
        self.summary = summary
        self.field = field
        self.field_npy = field_npy
        self.temperature = temperature
        self.x = x
        self.depth = depth
        self.records = records
        self.cycles_table = cycles_table
        # The bytes of the NetCDF file that --netcdf writes, when run() was given time_series.
        self.time_series_netcdf = time_series_netcdf

    def to_xarray(self):
        """The field's time series as an xarray Dataset, the one that tepidor-batch --netcdf writes:
        temperature (time, depth, x), floor_heat_flow, source_power, exterior_temperature. Needs
        run(..., time_series=HOURS)."""
        if self.time_series_netcdf is None:
            raise Error("pas de séries du champ : tepidor.run(..., time_series=HEURES) les garde")
        import netCDF4
        import xarray

        data = netCDF4.Dataset("tepidor.nc", memory=self.time_series_netcdf)
        with xarray.open_dataset(xarray.backends.NetCDF4DataStore(data)) as dataset:
            return dataset.load()

    converged = property(lambda self: self.summary["converged"])
    stop_reason = property(lambda self: self.summary["stop_reason"])
    cycles = property(lambda self: self.summary["cycles"])
    steps = property(lambda self: self.summary["steps"])
    floor_heat_kwh = property(lambda self: self.summary["floor_heat_kwh"])
    previous_floor_heat_kwh = property(lambda self: self.summary["previous_floor_heat_kwh"])
    source_energy_kwh = property(lambda self: self.summary["source_energy_kwh"])
    text_lines = property(lambda self: self.summary["text_lines"])
    # The last completed cycle's energy balance, kWh per metre of building length, every flow
    # positive into the ground: a dict by the keys of --json (source_kwh, floor_kwh, ...,
    # residual_kwh), or None before a cycle has ended.
    energy_balance = property(lambda self: self.summary["energy_balance"])

    def __repr__(self):
        return (
            f"Result(stop_reason={self.stop_reason!r}, cycles={self.cycles}, "
            f"floor_heat_kwh={self.floor_heat_kwh})"
        )


def _limit(name, value):
    """An integer of any kind (NumPy's too) from 0 up, or None."""
    if value is None:
        return None
    try:
        number = None if isinstance(value, (bool, _np.bool_)) else _operator.index(value)
    except TypeError:
        number = None
    if number is None or number < 0 or number >= 2**63:
        raise ValueError(f"{name} : nombre entier positif attendu, pas « {value} »")
    return number


def _flag(name, value):
    if isinstance(value, (bool, _np.bool_)):
        return bool(value)
    raise TypeError(f"{name} : True ou False attendu, pas « {value!r} »")


def run(
    schedule,
    parameters=None,
    periodic=False,
    max_steps=None,
    max_cycles=None,
    log=None,
    threads=None,
    time_series=None,
    timeout=None,
    force=False,
    _cancel=None,
):
    """Runs the model as tepidor-batch does and returns a Result.

    schedule: a Schedule or a schedule file's path. parameters: Parameters, a dict of keywords,
    or None for the defaults. periodic: the periodic state instead of a run to "Convergé"
    (max_cycles then caps the cycles, 200 by default). A run to "Convergé" stops after 5000
    cycles unless max_cycles says otherwise (0: no cap). log: the run log's path, or None for no
    log. threads: the kernel's threads, 1 to 64, or None (the run decides, as the batch tool does).
    time_series: the hours between two frames of the field's series over the run's last cycle
    (True: 1 h), kept in memory for Result.to_xarray(); None keeps none.
    timeout: seconds after which the run stops and raises tepidor.RunTimeout. A run whose memory
    estimate exceeds what the process may use raises tepidor.Error unless force=True.
    The run releases the GIL, and stops between two steps on Ctrl+C (KeyboardInterrupt).
    """
    if not isinstance(schedule, Schedule):
        schedule = read_schedule(schedule)
    if parameters is None:
        parameters = Parameters()
    elif isinstance(parameters, dict):
        parameters = Parameters(**parameters)
    elif not isinstance(parameters, Parameters):
        raise TypeError("parameters: Parameters, dict or None expected")
    if getattr(schedule, "weather", False):
        _core.check_weather_scheme(parameters.to_dict())
    max_steps = _limit("max_steps", max_steps)
    max_cycles = _limit("max_cycles", max_cycles)
    periodic = _flag("periodic", periodic)
    force = _flag("force", force)
    if timeout is not None:
        try:
            timeout = float(timeout)
        except (TypeError, ValueError):
            timeout = -1.0
        if not timeout > 0 or timeout == float("inf"):
            raise ValueError(f"timeout : un nombre de secondes positif attendu, pas « {timeout} »")
    if periodic and max_steps is not None:
        raise ValueError("max_steps : sans objet avec periodic=True, qui compte en cycles")
    if threads is not None:
        count = _limit("threads", threads) if not isinstance(threads, (bool, _np.bool_)) else None
        if count is None or not 1 <= count <= 64:
            raise ValueError(f"threads : un nombre de 1 à 64 ou None attendu, pas « {threads} »")
        threads = count
    if time_series is True:
        time_series = 1.0
    if time_series is not None and (
        isinstance(time_series, bool) or not isinstance(time_series, (int, float)) or not time_series > 0
    ):
        raise ValueError(f"time_series : un nombre d'heures positif ou None attendu, pas « {time_series} »")
    out = _core.run(
        schedule._model_rows(),
        _path_bytes(schedule.path),
        parameters.to_dict(),
        periodic,
        max_steps,
        max_cycles,
        None if log is None else _path_bytes(log),
        threads or 0,
        _path_bytes(parameters.source or ""),
        None if time_series is None else float(time_series),
        timeout,
        _cancel,
        force,
    )
    summary = _json.loads(out["summary_json"])
    field = _np.load(_io.BytesIO(out["field_npy"]))
    return Result(
        summary,
        field,
        out["field_npy"],
        _table(out["records"]),
        _table(out["cycles"]),
        out.get("time_series_netcdf"),
        out["temperature"],
        out["x"],
        out["depth"],
    )


def _table(columns):
    """A pandas DataFrame when pandas is installed, else a NumPy structured array."""
    try:
        import pandas
    except ImportError:
        table = _np.empty(len(next(iter(columns.values()))), dtype=[(k, v.dtype) for k, v in columns.items()])
        for name, values in columns.items():
            table[name] = values
        return table
    return pandas.DataFrame(columns)
