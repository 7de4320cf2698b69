// tepidor._core: the model, the schedule reader and the study file for Python. The pure-Python
// package `tepidor` gives them their public form; this layer converts values and errors, and
// runs a whole run with the GIL released so that runs in threads proceed in parallel.
#include "cli/BatchRunner.h"
#include "files/FieldSeries.h"
#include "files/LogFormat.h"
#include "files/NpyFile.h"
#include "files/OutputFile.h"
#include "files/RunLog.h"
#include "files/RunTables.h"
#include "files/ScheduleReader.h"
#include "files/StudyFile.h"
#include "files/WeatherSchedule.h"
#include "model/FieldGrid.h"
#include "model/KernelThreads.h"
#include "model/RunMemory.h"
#include "model/SoilModel.h"
#include "model/SoilParameters.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <charconv>
#include <chrono>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace {

// Raised as tepidor.ScheduleError, tepidor.ParameterError and tepidor.Error.
struct CScheduleError {
    std::string message;
};
struct CParameterError {
    std::string message;
};
struct CRunError {
    std::string message;
};
struct CTimeoutError {
    std::string message;
};

const CParameterKey& KeyOf(const std::string& name) {
    const CParameterKey* key = FindParameterKey(name);
    if (key == nullptr)
        throw CParameterError{"cl\u00e9 inconnue \u00ab " + name + " \u00bb"};
    return *key;
}

// Python's and NumPy's integers and reals; a bool, a string or any other object is no number.
bool IsNumber(const py::handle& value) {
    PyObject* object = value.ptr();
    const PyNumberMethods* number = Py_TYPE(object)->tp_as_number;
    return !PyBool_Check(object) && !PyUnicode_Check(object) && !PyBytes_Check(object) &&
           (PyIndex_Check(object) || PyFloat_Check(object) || (number != nullptr && number->nb_float != nullptr));
}

// A number as a double; an integer beyond a double's range is out of every range.
double RealOf(const py::handle& value) {
    const py::object asFloat = py::reinterpret_steal<py::object>(PyNumber_Float(value.ptr()));
    double real = HUGE_VAL;
    if (asFloat)
        real = PyFloat_AsDouble(asFloat.ptr());
    else
        PyErr_Clear();
    return real;
}

// soil_layers: a sequence of mappings, each a layer's values by name, from the surface down.
void SetLayers(CSoilParameters& parameters, const py::handle& value) {
    const std::string what = "soil.layers (Couches de sol) : ";
    if (!py::isinstance<py::sequence>(value) || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()))
        throw CParameterError{what + "une liste de dictionnaires est attendue ([{\"thickness\": 0.5, "
                                     "\"conductivity\": 1.2, \"density\": 1800, \"heat_capacity\": 900}, ...])"};
    std::vector<CSoilLayerValues> layers;
    for (const py::handle layer : py::reinterpret_borrow<py::sequence>(value)) {
        const std::string which = "soil.layers, couche " + std::to_string(layers.size() + 1) + " : ";
        if (!py::isinstance<py::dict>(layer))
            throw CParameterError{which + "un dictionnaire est attendu (thickness, conductivity, density, heat_capacity)"};
        CSoilLayerValues values;
        for (const auto& [name, number] : py::reinterpret_borrow<py::dict>(layer)) {
            const std::string field = py::str(name).cast<std::string>();
            if (!IsNumber(number))
                throw CParameterError{which + field + " : \u00ab " + py::str(number).cast<std::string>() +
                                      " \u00bb n'est pas un nombre"};
            values.emplace_back(field, RealOf(number));
        }
        layers.push_back(std::move(values));
    }
    std::string error;
    if (!SetSoilLayers(parameters, layers, error))
        throw CParameterError{error};
}

// A value from Python into the parameters, checked as the study file checks it. Numbers are
// Python's and NumPy's integers and reals; a bool, a string or any other object is no number.
void SetValue(CSoilParameters& parameters, const CParameterKey& key, const py::handle& value) {
    PyObject* object = value.ptr();
    if (key.type == CParameterType::Choice) {
        std::string error;
        const std::string word = PyUnicode_Check(object) ? value.cast<std::string>() : py::repr(value).cast<std::string>();
        if (!PyUnicode_Check(object) || !SetParameterWord(parameters, key, word, &error))
            throw CParameterError{error.empty() ? std::string(key.key) + " (" + key.label + ") : " +
                                                      ParameterWordList(key) + " est attendu"
                                                : error};
        return;
    }
    if (!IsNumber(value))
        throw CParameterError{std::string(key.key) + " (" + key.label + ") : \u00ab " +
                              py::str(value).cast<std::string>() + " \u00bb n'est pas un nombre"};
    std::string error;
    if (!SetParameterValue(parameters, key, RealOf(value), &error))
        throw CParameterError{error};
}

CSoilParameters ParametersFrom(const py::dict& values) {
    CSoilParameters parameters;
    for (const auto& [name, value] : values) {
        const std::string key = py::str(name).cast<std::string>();
        if (key == "soil_layers" || key == "soil.layers")
            SetLayers(parameters, value);
        else
            SetValue(parameters, KeyOf(key), value);
    }
    return parameters;
}

// Every parameter by its Python keyword, in the order of the key table.
py::dict DictOf(const CSoilParameters& parameters) {
    py::dict values;
    for (const CParameterKey& key : ParameterKeys()) {
        if (key.type == CParameterType::Choice)
            values[key.keyword] = ParameterWord(parameters, key).word;
        else if (key.type == CParameterType::Integer)
            values[key.keyword] = parameters.*key.integer;
        else
            values[key.keyword] = ShortestDecimal(parameters.*key.real);
        // The layers beside the soil's own values, as a list of dicts from the surface down.
        if (std::string_view(key.key) == "soil.heat_capacity") {
            py::list layers;
            for (const CSoilLayer& layer : parameters.layers) {
                py::dict fields;
                for (const CSoilLayerField& field : SoilLayerFields())
                    fields[field.name] = ShortestDecimal(layer.*field.member);
                layers.append(fields);
            }
            values["soil_layers"] = layers;
        }
    }
    return values;
}

void Check(const CSoilParameters& parameters) {
    const std::vector<CParameterProblem> problems = CheckParameters(parameters);
    if (problems.empty())
        return;
    std::string message;
    for (const CParameterProblem& problem : problems)
        message += (message.empty() ? "" : "\n") + problem.message;
    throw CParameterError{message};
}

// The defaults with `values` applied over them, checked as a run checks them.
py::dict ResolveParameters(const py::dict& values) {
    const CSoilParameters parameters = ParametersFrom(values);
    Check(parameters);
    return DictOf(parameters);
}

// The study file's parameters over the defaults, and the schedule it names (or None).
std::tuple<py::dict, std::optional<std::string>> ReadStudy(const std::string& path) {
    CStudy study;
    std::string error;
    if (ReadStudyFile(path, study, error) != CStudyRead::Study)
        throw CParameterError{error};
    Check(study.parameters);
    std::optional<std::string> schedule;
    if (!study.schedulePath.empty())
        schedule = study.schedulePath;
    return {DictOf(study.parameters), schedule};
}

std::vector<std::tuple<float, float, float>> ReadSchedule(const std::string& path) {
    CScheduleReader reader;
    // The model's own messages, as the window and the batch tool show them, with a space before
    // the path, which the window's text glues to it. A NUL would end the path the system sees.
    if (path.find('\0') != std::string::npos)
        throw CScheduleError{"Impossible d'ouvrir le fichier de donn\u00e9es : le chemin contient un caract\u00e8re nul"};
    if (!reader.Open(path))
        throw CScheduleError{"Impossible d'ouvrir le fichier de donn\u00e9es " + path};
    if (!reader.ReadRows())
        throw CScheduleError{"Erreur dans la structure des donn\u00e9es" + reader.FaultDetail()};
    std::vector<std::tuple<float, float, float>> rows;
    for (const CScheduleRow& row : reader.Rows())
        rows.emplace_back(row.hour, row.power, row.extTemp);
    return rows;
}

// More rows than any schedule has (a year of hourly rows is 8 760), so that an array built by
// mistake is refused before the model copies it.
constexpr py::ssize_t kMostScheduleRows = 1000000;

// A schedule from Python, (n, 3) float32, checked as the reader checks a file's rows; (n, 4) for
// a weather file's rows, whose fourth column is the irradiance, checked as the weather reader does.
std::vector<CScheduleRow> CheckedRows(const py::array_t<float, py::array::c_style | py::array::forcecast>& array) {
    if (array.ndim() != 2 || (array.shape(1) != 3 && array.shape(1) != 4))
        throw CScheduleError{"Erreur dans la structure des donn\u00e9es (trois colonnes attendues : heure, "
                             "puissance, temp\u00e9rature ext\u00e9rieure ; ou quatre, avec l'\u00e9clairement)"};
    if (array.shape(0) > kMostScheduleRows)
        throw CScheduleError{"Erreur dans la structure des donn\u00e9es (" + std::to_string(array.shape(0)) +
                             " lignes, plus que les " + std::to_string(kMostScheduleRows) + " qu'un programme peut compter)"};
    const auto cells = array.unchecked<2>();
    std::vector<CScheduleRow> rows;
    rows.reserve(size_t(array.shape(0)));
    for (py::ssize_t n = 0; n < array.shape(0); ++n) {
        const CScheduleRow row{cells(n, 0), cells(n, 1), cells(n, 2), array.shape(1) == 4 ? cells(n, 3) : 0.0f};
        if (const CRowBound bound = RowOutOfBounds(row); bound != CRowBound::None)
            throw CScheduleError{"Erreur dans la structure des donn\u00e9es (ligne " + std::to_string(n + 1) + " : " +
                                 RowBoundText(bound) + ")"};
        if (!(row.irradiance >= 0.0f && row.irradiance <= kMaxGlobalHorizontal))
            throw CScheduleError{"Erreur dans la structure des donn\u00e9es (ligne " + std::to_string(n + 1) +
                                 " : \u00e9clairement hors des bornes, de 0 \u00e0 10000 W/m\u00b2)"};
        rows.push_back(row);
    }
    return rows;
}

// The rows of a run on a weather file, as the batch tool makes them from --weather, each with
// its irradiance.
std::vector<std::tuple<float, float, float, float>> WeatherRows(const std::string& path, const std::string& schedulePath,
                                                         std::optional<std::string> heatingFrom,
                                                         std::optional<std::string> heatingTo) {
    CWeatherChoice choice{path, std::nullopt, std::nullopt};
    for (const auto& [text, date, key] : {std::tuple{&heatingFrom, &choice.heatingFrom, "heating_from"},
                                          std::tuple{&heatingTo, &choice.heatingTo, "heating_to"}}) {
        CMonthDay day;
        if (*text && !ParseMonthDay(**text, day))
            throw CParameterError{std::string(key) + " : une date MM-JJ est attendue (10-15 pour le 15 octobre), pas \u00ab " +
                                  **text + " \u00bb"};
        if (*text)
            *date = day;
    }
    std::vector<CScheduleRow> rows;
    std::string error;
    if (!WeatherRunRows(choice, schedulePath, rows, error))
        throw CScheduleError{error};
    std::vector<std::tuple<float, float, float, float>> result;
    for (const CScheduleRow& row : rows)
        result.emplace_back(row.hour, row.power, row.extTemp, row.irradiance);
    return result;
}

void CheckWeatherScheme(const py::dict& values) {
    if (!SchemeTakesWeather(ParametersFrom(values)))
        throw CParameterError{WeatherNeedsConservativeScheme()};
}

// What a run leaves: the batch tool's exit status and JSON summary, and the field's .npy bytes.
struct CRunOutput {
    int status = 0;
    std::string summaryJson;
    std::string fieldNpy;
    CFieldGrid grid; // the field on its scheme's own cells
    std::vector<CHourRecord> records;
    std::vector<CCycleRow> cycles;
    std::string error; // a run that could not start
    bool scheduleError = false;
    bool parameterError = false;
    std::string timeSeriesNetcdf; // the field's series as NetCDF bytes, when asked for
};

CRunOutput RunModel(const std::vector<CScheduleRow>& rows, const std::string& schedulePath,
                    const CSoilParameters& parameters, const CBatchOptions& options, bool withLog,
                    std::optional<double> seriesEveryHours) {
    // The inputs the log keeps away from: the schedule and the study file (options.paramsFile).
    CRunOutput output;
    CRunLog log;
    log.SetDirectory("");
    log.SetFile(options.logFile);
    auto model = std::make_unique<CSoilModel>();
    if (withLog)
        model->SetRunReport(&log);
    model->SetSchedulePath(schedulePath);
    model->SetStudyPath(options.paramsFile);
    model->Kernel().SetThreads(options.threads);
    model->SetParameters(parameters); // checked by the caller
    model->ReplaceSchedule(rows);
    if (!model->HasReachableSentinel()) {
        output.scheduleError = true;
        output.error =
            "Le fichier de donn\u00e9es n'a pas de ligne de fin de cycle (puissance 999, temp\u00e9rature "
            "999) : " +
            schedulePath;
        return output;
    }
    // A step the clock cannot carry to the end row would never end a cycle, and a sun no row
    // brings would change nothing without a word.
    if (std::string problem = model->RunStartProblem(); !problem.empty()) {
        output.parameterError = true;
        output.error = std::move(problem);
        return output;
    }
    std::optional<CFieldSeriesRecorder> series;
    if (seriesEveryHours &&
        !series.emplace().Prepare(*seriesEveryHours, CycleHours(*model), parameters, output.error)) {
        output.parameterError = true;
        return output;
    }
    model->Initialize();
    if (!log.Error().empty()) {
        output.error = log.Error();
        return output;
    }
    CRunTables tables;
    output.status =
        RunInitialisedModel(*model, options, log.Path(), output.summaryJson, tables, series ? &*series : nullptr);
    if (series) {
        output.timeSeriesNetcdf = NetcdfBytes(series->Series(), parameters, schedulePath, "", output.error);
        if (output.timeSeriesNetcdf.empty())
            return output;
    }
    output.fieldNpy = FieldNpyBytes(model->State());
    output.grid = FieldOnItsGrid(*model);
    output.records = tables.RecordsFrom();
    output.cycles = tables.Cycles();
    return output;
}

// One column of a table as a NumPy array.
template <typename T, typename Row, typename Get>
py::array_t<T> Column(const std::vector<Row>& rows, Get get) {
    py::array_t<T> column(py::ssize_t(rows.size()));
    auto cells = column.template mutable_unchecked<1>();
    for (size_t n = 0; n < rows.size(); ++n)
        cells(py::ssize_t(n)) = get(rows[n]);
    return column;
}

// The tables by the columns of the batch tool's CSV files, with the same values: energies in
// kWh rounded to float, a missing relative change as NaN.
py::dict RecordColumns(const std::vector<CHourRecord>& records) {
    py::dict columns;
    columns["cycle"] = Column<int>(records, [](const CHourRecord& r) { return r.cycle; });
    columns["hour_h"] = Column<double>(records, [](const CHourRecord& r) { return r.hour; });
    columns["time_s"] = Column<double>(records, [](const CHourRecord& r) { return r.timeSeconds; });
    columns["surface_temperature_degC"] =
        Column<float>(records, [](const CHourRecord& r) { return r.surface; });
    columns["source_depth_temperature_degC"] =
        Column<float>(records, [](const CHourRecord& r) { return r.sourceDepth; });
    columns["source_energy_kWh_per_m"] =
        Column<float>(records, [](const CHourRecord& r) { return r.sourceKwh; });
    columns["floor_heat_kWh_per_m"] = Column<float>(records, [](const CHourRecord& r) { return r.floorKwh; });
    columns["source_power_W_per_m"] = Column<double>(records, [](const CHourRecord& r) { return r.sourceFlow; });
    columns["floor_heat_flow_W_per_m"] =
        Column<double>(records, [](const CHourRecord& r) { return r.floorFlow; });
    return columns;
}

py::dict CycleColumns(const std::vector<CCycleRow>& cycles) {
    py::dict columns;
    columns["cycle"] = Column<int>(cycles, [](const CCycleRow& c) { return c.cycle; });
    columns["steps"] = Column<long long>(cycles, [](const CCycleRow& c) { return c.steps; });
    columns["floor_heat_kWh_per_m"] =
        Column<float>(cycles, [](const CCycleRow& c) { return float(JoulesToKwh(c.floorHeat)); });
    columns["source_energy_kWh_per_m"] =
        Column<float>(cycles, [](const CCycleRow& c) { return float(JoulesToKwh(c.sourceEnergy)); });
    columns["relative_change"] =
        Column<double>(cycles, [](const CCycleRow& c) { return c.change.value_or(NAN); });
    columns["mean_floor_heat_flow_W_per_m"] =
        Column<double>(cycles, [](const CCycleRow& c) { return MeanFlow(c.floorHeat, c.seconds); });
    columns["mean_source_power_W_per_m"] =
        Column<double>(cycles, [](const CCycleRow& c) { return MeanFlow(c.sourceEnergy, c.seconds); });
    for (const CEnergyBalanceTerm& term : kEnergyBalanceTerms)
        columns[py::str(std::string(term.key) + "_per_m")] =
            Column<double>(cycles, [&term](const CCycleRow& c) { return c.balance.*term.value; });
    return columns;
}

py::dict Run(const py::array_t<float, py::array::c_style | py::array::forcecast>& schedule,
             const std::string& schedulePath, const py::dict& parameterValues, bool periodic,
             std::optional<long long> maxSteps, std::optional<long long> maxCycles, std::optional<std::string> log,
             int threads, const std::string& studyPath, std::optional<double> timeSeriesEvery,
             std::optional<double> timeout, const py::object& cancel, bool force) {
    const CSoilParameters parameters = ParametersFrom(parameterValues);
    Check(parameters);
    const std::vector<CScheduleRow> rows = CheckedRows(schedule);
    if (const std::string refusal = MemoryRefusal(parameters, periodic, UsableMemoryBytes());
        !force && !refusal.empty())
        throw CRunError{refusal + " ; force=True pour le lancer quand m\u00eame"};
    CBatchOptions options;
    options.periodic = periodic;
    options.maxSteps = maxSteps.value_or(-1);
    options.maxCycles = maxCycles.value_or(-1);
    options.logFile = log.value_or("");
    options.threads = threads;
    options.paramsFile = studyPath;
    // Between steps: a signal (Python runs its handlers on the main thread only, which is the
    // one that polls here when the run was called there), the caller's cancel event, the time
    // limit.
    std::unique_ptr<py::error_already_set> signalled;
    bool timedOut = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout.value_or(0.0));
    options.stopRequested = [&] {
        if (timeout && std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            return true;
        }
        py::gil_scoped_acquire acquire;
        try {
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
            return !cancel.is_none() && py::bool_(cancel.attr("is_set")()).cast<bool>();
        } catch (py::error_already_set& e) {
            signalled = std::make_unique<py::error_already_set>(std::move(e));
            return true;
        }
    };

    CRunOutput output;
    {
        py::gil_scoped_release release;
        output = RunModel(rows, schedulePath, parameters, options, log.has_value(), timeSeriesEvery);
    }
    if (signalled)
        throw std::move(*signalled);
    if (timedOut)
        throw CTimeoutError{"d\u00e9lai d\u00e9pass\u00e9 : calcul arr\u00eat\u00e9 apr\u00e8s " +
                            ShortestText(float(*timeout)) + " s"};
    if (output.scheduleError)
        throw CScheduleError{output.error};
    if (output.parameterError)
        throw CParameterError{output.error};
    if (!output.error.empty())
        throw CRunError{output.error};
    py::dict result;
    result["status"] = output.status;
    result["summary_json"] = py::str(output.summaryJson);
    result["field_npy"] = py::bytes(output.fieldNpy);
    const CFieldGrid& grid = output.grid;
    py::array_t<double> temperature({py::ssize_t(grid.x.size()), py::ssize_t(grid.depth.size())});
    std::copy(grid.temperature.begin(), grid.temperature.end(), temperature.mutable_data());
    result["temperature"] = temperature;
    result["x"] = py::array_t<double>(py::ssize_t(grid.x.size()), grid.x.data());
    result["depth"] = py::array_t<double>(py::ssize_t(grid.depth.size()), grid.depth.data());
    result["records"] = RecordColumns(output.records);
    result["cycles"] = CycleColumns(output.cycles);
    if (timeSeriesEvery)
        result["time_series_netcdf"] = py::bytes(output.timeSeriesNetcdf);
    return result;
}

py::list ParameterTable() {
    py::list keys;
    for (const CParameterKey& key : ParameterKeys()) {
        keys.append(py::make_tuple(key.key, key.keyword, key.label, key.unit,
                                   key.type == CParameterType::Choice    ? "choice"
                                   : key.type == CParameterType::Integer ? "integer"
                                                                         : "real"));
        // Where DictOf puts them: a list of dicts.
        if (std::string_view(key.key) == "soil.heat_capacity")
            keys.append(py::make_tuple("soil.layers", "soil_layers", "Couches de sol", "", "layers"));
    }
    return keys;
}

// The program's whole-file output, for the study's table and fields: the same refusals and
// messages as the batch tool's outputs.
void CheckOutput(const std::string& path, const std::string& what, const std::vector<std::string>& inputs) {
    std::string error;
    for (const std::string& input : inputs)
        if (SameFile(path, input))
            throw CRunError{"Sortie refus\u00e9e : " + what + " " + path + " est aussi " + input};
    if (!CheckReplaceable(path, what, error))
        throw CRunError{error};
}

void WriteReplacing(const std::string& path, const py::bytes& bytes, const std::string& what,
                    const std::vector<std::string>& inputs) {
    CheckOutput(path, what, inputs);
    std::string error;
    const std::string data = bytes;
    bool written = false;
    {
        py::gil_scoped_release release;
        written = WriteFileReplacing(path, data, what, error);
    }
    if (!written)
        throw CRunError{error};
}

// A message may hold a path's bytes that are not UTF-8: they are shown escaped, never dropped.
void Raise(PyObject* type, const std::string& message) {
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), py::ssize_t(message.size()), "backslashreplace");
    if (text == nullptr) {
        PyErr_Clear();
        PyErr_SetString(type, "?");
        return;
    }
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

} // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "Tepidor's model, schedule reader and study file; use the package tepidor.";

    static py::exception<CRunError> error(m, "Error", PyExc_RuntimeError);
    static py::exception<CScheduleError> scheduleError(m, "ScheduleError", PyExc_ValueError);
    static py::exception<CParameterError> parameterError(m, "ParameterError", PyExc_ValueError);
    static py::exception<CTimeoutError> timeoutError(m, "RunTimeout", error.ptr());
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const CScheduleError& e) {
            Raise(scheduleError.ptr(), e.message);
        } catch (const CParameterError& e) {
            Raise(parameterError.ptr(), e.message);
        } catch (const CRunError& e) {
            Raise(error.ptr(), e.message);
        } catch (const CTimeoutError& e) {
            Raise(timeoutError.ptr(), e.message);
        }
    });

    m.def("check_output", &CheckOutput, py::arg("path"), py::arg("what"), py::arg("inputs"),
          "Raises tepidor.Error when the output may not be written: an input, or a special file.");
    m.def("write_replacing", &WriteReplacing, py::arg("path"), py::arg("data"), py::arg("what"),
          py::arg("inputs"), "Writes the file whole or not at all, never over an input or a special file.");
    m.def(
        "keep_freed_memory",
        [] {
#if defined(__GLIBC__)
            // A run's large buffers (the periodic solve's factors, some 16 MB at the default
            // grid) are otherwise mapped afresh or trimmed away at every run, and faulted in
            // again page by page: 4 000 faults a run, which contend in the kernel when every CPU
            // runs one. Fixed thresholds keep them in the heap for the next run.
            mallopt(M_MMAP_THRESHOLD, 32 << 20);
            mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
        },
        "Keeps freed memory in this process for the next run instead of returning it to the system.");
    m.def(
        "usable_cpus", [] { return UsableCpus(); },
        "The CPUs this process may keep busy: its affinity mask, fewer under a cgroup CPU quota.");
    m.def("parameter_table", &ParameterTable,
          "Every parameter as (key, keyword, label, unit, type), in the study file's order.");
    m.def("resolve_parameters", &ResolveParameters, py::arg("values"),
          "The defaults with the values (by key or keyword) over them, checked; every keyword's value.");
    m.def("read_study", &ReadStudy, py::arg("path"), "The study file's parameters and schedule path.");
    m.def(
        "check_schedule", [](const py::array_t<float, py::array::c_style | py::array::forcecast>& rows) { CheckedRows(rows); },
        py::arg("rows"), "Raises tepidor.ScheduleError for rows the schedule reader would refuse.");
    m.def(
        "estimated_memory",
        [](const py::dict& values, bool periodic) { return EstimatedRunBytes(ParametersFrom(values), periodic); },
        py::arg("parameters"), py::arg("periodic"), "The bytes a run of these parameters reaches at its peak.");
    m.def(
        "usable_memory", [] { return UsableMemoryBytes(); },
        "The bytes this process may use: its cgroup's limit, its address-space limit, or the machine's.");
    m.def("read_schedule", &ReadSchedule, py::arg("path"), "The rows (hour, power, exterior temperature).");
    m.def("weather_rows", &WeatherRows, py::arg("path"), py::arg("schedule_path"), py::arg("heating_from"),
          py::arg("heating_to"), "The rows (hour, power, exterior temperature) of a run on a weather file.");
    m.def("check_weather_scheme", &CheckWeatherScheme, py::arg("parameters"),
          "Raises tepidor.ParameterError when the parameters' scheme cannot run on weather rows.");
    m.def("run", &Run, py::arg("schedule"), py::arg("schedule_path"), py::arg("parameters"),
          py::arg("periodic"), py::arg("max_steps"), py::arg("max_cycles"), py::arg("log"),
          py::arg("threads"), py::arg("study_path"), py::arg("time_series") = py::none(),
          py::arg("timeout") = py::none(), py::arg("cancel") = py::none(), py::arg("force") = false,
          "One run, as the batch tool runs it, with the GIL released; time_series: the hours between "
          "two frames of the field's series, kept as NetCDF bytes.");
}
