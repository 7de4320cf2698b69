/*
 * Keeps the temperature field at regular hours of a run's cycle and turns the kept frames into a
 * NetCDF file built in memory. Prepare must succeed first: it checks the interval and the size,
 * then fixes the grid and its coordinates. ObserveStep follows the run, adds each step's energies
 * and outdoor temperature to the sums of the open interval, and calls TakeFrame when the clock
 * reaches the interval's end. TakeFrame appends one frame to the series and empties those sums.
 * WriteNetcdf takes the bytes of a series from NetcdfBytes and hands them to WriteFileReplacing.
 */
#include "files/FieldSeries.h"

#include "files/OutputFile.h"
#include "model/ConservativeScheme.h"
#include "model/SoilModel.h"
#include "model/SoilParameters.h"

#include <netcdf.h>
#include <netcdf_mem.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace {

// Up to nine significant digits without trailing zeros: 0.5 gives "0.5" and 24.0 gives "24".
std::string Hours(double hours) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", hours);
    return text;
}

} // namespace

bool CFieldSeriesRecorder::Prepare(double everyHours, double cycleHours, const CSoilParameters& parameters,
                                   std::string& error) {
    const double step = double(parameters.timeStep) / 3600.0;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. An
    // interval no shorter than a step also lets ObserveStep take at most one frame a step.
    if (!(everyHours >= step && everyHours <= 1e6)) {
        error = "--every " + Hours(everyHours) + " : un nombre d'heures d'au moins un pas de temps (" + Hours(step) +
                " h) est attendu";
        return false;
    }
    // The conservative scheme's mesh, as Initialize will build it.
    CMeshAxis meshX, meshDepth;
    m_conservative = parameters.Conservative();
    if (m_conservative &&
        !BuildConservativeMesh(ConservativeProblemOf(parameters), MeshOptionsOf(parameters), meshX, meshDepth)) {
        error = "--netcdf : le maillage du sch\u00e9ma conservatif ne peut \u00eatre construit";
        return false;
    }
    const int columns = m_conservative ? int(meshX.Cells()) : parameters.columns;
    const int rows = m_conservative ? int(meshDepth.Cells()) : parameters.rows;
    // Rounded up because the cycle's end gets a frame even when the interval does not divide it:
    // 8760 h every 1000 h makes 9 frames, the last covering 760 h.
    const double frames = std::ceil(cycleHours / everyHours);
    // frames is a double, so this product cannot overflow an int.
    if (!(cycleHours > 0.0) || frames * columns * rows > kMaxSeriesValues) {
        // The interval proposed is the smallest whole number of hours that fits. For 20,000 cells
        // over 8760 h, 175,200,000 / 134,217,728 is about 1.31, so the message proposes 2 h.
        error = "--every " + Hours(everyHours) + " : " + Hours(frames) + " images de " + std::to_string(columns * rows) +
                " cellules sur un cycle de " + Hours(cycleHours) +
                " h d\u00e9passent les 512 Mo permis ; --every " +
                Hours(std::ceil(cycleHours * columns * rows / kMaxSeriesValues)) + " au moins";
        return false;
    }
    // The series is replaced only from here on, so a refusal above leaves an earlier one as it
    // was.
    m_every = everyHours;
    m_series = CFieldSeries{};
    m_series.columns = columns;
    m_series.rows = rows;
    m_series.cycleHours = cycleHours;
    // The original scheme's cells are nodes: the side columns and the surface row are the
    // boundaries themselves, the surface row at depth 0.
    const CDerivedValues derived = DeriveValues(parameters);
    for (int i = 0; i < columns; ++i)
        m_series.x.push_back(m_conservative ? meshX.Centre(size_t(i)) : double(derived.dx) * i);
    for (int d = 0; d < rows; ++d)
        m_series.depth.push_back(m_conservative ? meshDepth.Centre(size_t(d)) : double(derived.dy) * d);
    // Matches no cycle count, which starts at 0, so the first step observed opens a cycle.
    m_seenCycles = -1;
    return true;
}

// Works on differences between successive steps, so it must see the steps in order; the energy of
// a step passed over would fall into the next one observed.
void CFieldSeriesRecorder::ObserveStep(const CSoilModel& model) {
    const CSoilState& state = model.State();
    if (state.m_cycleCount != m_seenCycles) {
        // The cycle's energies start again from 0 at the step that opens it. Its frames replace
        // the last cycle's at its first frame, so that a run that stops at a cycle end keeps
        // the cycle it completed.
        m_seenCycles = state.m_cycleCount;
        m_newCycle = true;
        m_intervalStart = 0.0;
        // An interval longer than the cycle is cut to it and gives a single frame, at the cycle's
        // end.
        m_nextFrame = std::fmin(m_every, m_series.cycleHours);
        m_floorHeat = m_sourceEnergy = 0.0f;
        m_floorJoules = m_sourceJoules = m_extTempSeconds = m_seconds = 0.0;
    }
    // The differences of the model's own sums: the intervals add up to the cycle's energies.
    m_floorJoules += double(state.m_floorHeat) - double(m_floorHeat);
    m_sourceJoules += double(state.m_exchangerHeat) - double(m_sourceEnergy);
    m_floorHeat = state.m_floorHeat;
    m_sourceEnergy = state.m_exchangerHeat;
    // The step that takes the end row holds its 999 °C but leaves the surface as it was: at
    // the first step seen, the outdoor surface's own value, at its left end.
    if (!IsSentinelRow(state.m_power, state.m_extTemp))
        m_extTemp = state.m_extTemp;
    else if (m_seconds == 0.0 && m_newCycle)
        m_extTemp = state.CellAt(0, m_series.rows - 1);
    // Weighted by the step's length, so that steps of unequal length count for their share of the
    // mean. On a sentinel row m_extTemp still holds the last real value.
    m_extTempSeconds += double(m_extTemp) * double(state.m_dt);
    m_seconds += double(state.m_dt);
    // A float clock may fall a rounding short of an hour that a step ends on exactly.
    if (double(state.m_time) / 3600.0 >= m_nextFrame - 1e-6)
        TakeFrame(model, m_nextFrame);
}

// Closes the interval that ends at `end`, the planned hour and not the model's clock, which may be
// slightly past it. The sums must already include the current step.
void CFieldSeriesRecorder::TakeFrame(const CSoilModel& model, double end) {
    CFieldSeries& s = m_series;
    // The previous cycle's frames are dropped only now; the grid and the coordinates stay, as they
    // are the same for each cycle.
    if (m_newCycle) {
        m_newCycle = false;
        s.cycle = m_seenCycles + 1;
        s.time.clear();
        s.timeBounds.clear();
        s.temperature.clear();
        s.floorHeatFlow.clear();
        s.sourcePower.clear();
        s.exteriorTemperature.clear();
    }
    s.time.push_back(end);
    // Two values a frame, start then end, in the flat order of the [time][nv] variable.
    s.timeBounds.push_back(m_intervalStart);
    s.timeBounds.push_back(end);
    std::vector<double> field, x, depth;
    // The field comes column by column and is stored row by row. With 3 columns and 2 rows, column
    // 1 at depth 1 is read at 1 * 2 + 1 = 3 and lands at 1 * 3 + 1 = 4 within the frame. The size
    // check keeps that index in range; if it fails, the model's cells are taken instead.
    if (m_conservative && model.ConservativeField(field, x, depth) && field.size() == size_t(s.columns) * s.rows) {
        // The scheme's cells from the left, each from the surface down.
        for (int d = 0; d < s.rows; ++d)
            for (int i = 0; i < s.columns; ++i)
                s.temperature.push_back(float(field[size_t(i) * s.rows + d]));
    } else {
        // The model counts rows from the bottom, so the surface, d = 0, is its row s.rows - 1.
        for (int d = 0; d < s.rows; ++d)
            for (int i = 0; i < s.columns; ++i)
                s.temperature.push_back(model.CellAt(i, s.rows - 1 - d));
    }
    // Over the interval's own length: flow times interval sums to the cycle's energy, even where
    // the steps overrun the interval's end.
    const double seconds = (end - m_intervalStart) * 3600.0;
    // Joules over seconds give watts: 43,200 J in a 6 h interval, 21,600 s, is a mean of 2 W/m.
    s.floorHeatFlow.push_back(m_floorJoules / seconds);
    s.sourcePower.push_back(m_sourceJoules / seconds);
    // Divided by the time really summed, not the nominal length: with steps of 1000 s, a first
    // interval of 3600 s closes after 4000 s, and the mean must use 4000.
    s.exteriorTemperature.push_back(m_extTempSeconds / m_seconds);
    // m_floorHeat and m_sourceEnergy are not reset: they hold the cycle's running totals, from
    // which the next step's difference is taken.
    m_floorJoules = m_sourceJoules = m_extTempSeconds = m_seconds = 0.0;
    m_intervalStart = end;
    // Infinity stops further frames until a new cycle sets m_nextFrame again. Before that the last
    // interval is shortened: after 8000 h of 8760, every 1000 h, the next frame is at 8760.
    m_nextFrame = end >= s.cycleHours ? std::numeric_limits<double>::infinity()
                                      : std::fmin(end + m_every, s.cycleHours);
}

namespace {

// The NetCDF calls of one file, the first failure kept.
class CNetcdf {
  public:
    // Reports on the whole file, not just this call: after one failure it returns false even for a
    // call that succeeds. The calls can thus follow one another unchecked, and Reason still names
    // the first error.
    bool Ok(int status) {
        if (status != NC_NOERR && m_status == NC_NOERR)
            m_status = status;
        return m_status == NC_NOERR;
    }
    bool Failed() const { return m_status != NC_NOERR; }
    std::string Reason() const { return nc_strerror(m_status); }
    int id = -1;

    void Text(int variable, const char* name, const std::string& value) {
        Ok(nc_put_att_text(id, variable, name, value.size(), value.c_str()));
    }
    void Real(int variable, const char* name, double value) {
        Ok(nc_put_att_double(id, variable, name, NC_DOUBLE, 1, &value));
    }
    // Defines a variable and returns its id, which the later attributes and data need. The order
    // of `dims` is the order of the data, the last varying fastest; a null `units` or
    // `standardName` leaves that attribute out.
    int Variable(const char* name, nc_type type, std::initializer_list<int> dims, const char* units,
                 const char* standardName, const std::string& longName) {
        const std::vector<int> ids(dims);
        int variable = -1;
        Ok(nc_def_var(id, name, type, int(ids.size()), ids.data(), &variable));
        if (units)
            Text(variable, "units", units);
        if (standardName)
            Text(variable, "standard_name", standardName);
        Text(variable, "long_name", longName);
        return variable;
    }

  private:
    int m_status = NC_NOERR;
};

// Keeps the last component only, so that the file does not carry the directories of the inputs.
std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

std::string NetcdfBytes(const CFieldSeries& s, const CSoilParameters& parameters, const std::string& schedule,
                        const std::string& weather, std::string& error) {
    CNetcdf nc;
    // The name is only a label for a file in memory, whose first allocation is 1 MiB.
    if (!nc.Ok(nc_create_mem("tepidor.nc", NC_NETCDF4, 1 << 20, &nc.id))) {
        error = nc.Reason();
        return {};
    }
    int time, depth, x, bounds;
    // With no frames the length is 0, which NetCDF reads as NC_UNLIMITED: the dimension then
    // exists without records.
    nc.Ok(nc_def_dim(nc.id, "time", s.Frames(), &time));
    nc.Ok(nc_def_dim(nc.id, "depth", size_t(s.rows), &depth));
    nc.Ok(nc_def_dim(nc.id, "x", size_t(s.columns), &x));
    nc.Ok(nc_def_dim(nc.id, "nv", 2, &bounds));

    // A calendar needs a date: a year of 366 days is read as 2000's, any other cycle as from
    // 2001-01-01, so that months fall where a year's weather puts them.
    const bool leap = s.cycleHours == 8784.0;
    // 8784 h is 366 × 24. A cycle of 8760 h counts from 2001, which has 365 days.
    const int timeVar = nc.Variable("time", NC_DOUBLE, {time}, leap ? "hours since 2000-01-01 00:00:00"
                                                                     : "hours since 2001-01-01 00:00:00",
                                    "time", "fin de l'intervalle, depuis le d\u00e9but du cycle");
    nc.Text(timeVar, "calendar", "standard");
    nc.Text(timeVar, "axis", "T");
    nc.Text(timeVar, "bounds", "time_bnds");
    // No units here: under the CF conventions, bounds take those of the variable they belong to.
    const int boundsVar = nc.Variable("time_bnds", NC_DOUBLE, {time, bounds}, nullptr, nullptr, "intervalle");
    const int depthVar =
        nc.Variable("depth", NC_DOUBLE, {depth}, "m", "depth", "profondeur sous la surface du sol");
    nc.Text(depthVar, "positive", "down");
    nc.Text(depthVar, "axis", "Z");
    const int xVar = nc.Variable("x", NC_DOUBLE, {x}, "m", "projection_x_coordinate",
                                 "position horizontale depuis le bord gauche de la coupe");
    nc.Text(xVar, "axis", "X");
    const int temperature = nc.Variable("temperature", NC_FLOAT, {time, depth, x}, "degree_Celsius",
                                        "soil_temperature", "temp\u00e9rature du sol");
    // The field is the state at the interval's end, unlike the flows and the outdoor temperature,
    // which are means over it.
    nc.Text(temperature, "cell_methods", "time: point");
    // One frame a chunk, compressed: a year of hourly fields is mostly smooth.
    const size_t chunk[] = {1, size_t(s.rows), size_t(s.columns)};
    nc.Ok(nc_def_var_chunking(nc.id, temperature, NC_CHUNKED, chunk));
    // The three ones turn on byte shuffling, turn on deflate and choose its fastest level.
    nc.Ok(nc_def_var_deflate(nc.id, temperature, 1, 1, 1));
    const int floor = nc.Variable("floor_heat_flow", NC_DOUBLE, {time}, "W m-1", nullptr,
                                  "chaleur du plancher vers le sol, par m\u00e8tre de b\u00e2timent");
    const int source = nc.Variable("source_power", NC_DOUBLE, {time}, "W m-1", nullptr,
                                   "puissance de la source, par m\u00e8tre de b\u00e2timent");
    const int exterior = nc.Variable("exterior_temperature", NC_DOUBLE, {time}, "degree_Celsius",
                                     "air_temperature", "temp\u00e9rature ext\u00e9rieure");
    for (const int mean : {floor, source, exterior})
        nc.Text(mean, "cell_methods", "time: mean");

    nc.Text(NC_GLOBAL, "Conventions", "CF-1.8");
    nc.Text(NC_GLOBAL, "title", "Tepidor : champ de temp\u00e9rature du sol sous un b\u00e2timent chauff\u00e9");
    nc.Text(NC_GLOBAL, "source", parameters.Conservative() ? "Tepidor, sch\u00e9ma conservatif (volumes finis)"
                                                            : "Tepidor, sch\u00e9ma d'origine");
    nc.Text(NC_GLOBAL, "comment",
            "Coupe verticale (2-D) : flux et puissances par m\u00e8tre de longueur du b\u00e2timent. Les images "
            "sont celles du dernier cycle du calcul.");
    nc.Ok(nc_put_att_int(nc.id, NC_GLOBAL, "cycle", NC_INT, 1, &s.cycle));
    nc.Real(NC_GLOBAL, "cycle_hours", s.cycleHours);
    if (!schedule.empty())
        nc.Text(NC_GLOBAL, "schedule_file", FileName(schedule));
    if (!weather.empty())
        nc.Text(NC_GLOBAL, "weather_file", FileName(weather));
    // Each parameter keeps its own type as an attribute named by its keyword; a choice is written
    // as its word rather than a number.
    for (const CParameterKey& key : ParameterKeys()) {
        if (key.type == CParameterType::Choice) {
            nc.Text(NC_GLOBAL, key.keyword, ParameterWord(parameters, key).word);
        } else if (key.type == CParameterType::Integer) {
            const int value = parameters.*key.integer;
            nc.Ok(nc_put_att_int(nc.id, NC_GLOBAL, key.keyword, NC_INT, 1, &value));
        } else {
            const float value = parameters.*key.real;
            nc.Ok(nc_put_att_float(nc.id, NC_GLOBAL, key.keyword, NC_FLOAT, 1, &value));
        }
    }
    // The layers, one array a value, from the surface down (soil_layers_thickness...).
    for (const CSoilLayerField& field : SoilLayerFields()) {
        if (parameters.layers.empty())
            break;
        // The same index in each of these arrays is the same layer.
        std::vector<float> values;
        for (const CSoilLayer& layer : parameters.layers)
            values.push_back(layer.*field.member);
        const std::string name = std::string("soil_layers_") + field.name;
        nc.Ok(nc_put_att_float(nc.id, NC_GLOBAL, name.c_str(), NC_FLOAT, values.size(), values.data()));
    }
    // Definitions end here. Each call below writes a whole variable, so the vectors must hold
    // exactly the lengths defined above, such as frames × rows × columns for the temperature.
    nc.Ok(nc_enddef(nc.id));

    if (s.Frames() > 0) {
        nc.Ok(nc_put_var_double(nc.id, timeVar, s.time.data()));
        nc.Ok(nc_put_var_double(nc.id, boundsVar, s.timeBounds.data()));
        nc.Ok(nc_put_var_float(nc.id, temperature, s.temperature.data()));
        nc.Ok(nc_put_var_double(nc.id, floor, s.floorHeatFlow.data()));
        nc.Ok(nc_put_var_double(nc.id, source, s.sourcePower.data()));
        nc.Ok(nc_put_var_double(nc.id, exterior, s.exteriorTemperature.data()));
    }
    nc.Ok(nc_put_var_double(nc.id, depthVar, s.depth.data()));
    nc.Ok(nc_put_var_double(nc.id, xVar, s.x.data()));

    NC_memio memory{};
    // Closing hands the finished image over to the caller, who must release it with free.
    const int closed = nc_close_memio(nc.id, &memory);
    std::string bytes;
    // Ok also remembers earlier failures, so an incomplete image is not copied even when the close
    // itself succeeds.
    if (nc.Ok(closed) && memory.memory != nullptr)
        bytes.assign(static_cast<const char*>(memory.memory), memory.size);
    std::free(memory.memory);
    if (nc.Failed() || bytes.empty()) {
        error = "NetCDF : " + nc.Reason();
        return {};
    }
    return bytes;
}

bool WriteNetcdf(const std::string& path, const CFieldSeries& series, const CSoilParameters& parameters,
                 const std::string& schedule, const std::string& weather, std::string& error) {
    // Empty bytes mean failure. The target is not touched before the whole image exists, and the
    // reason is wrapped in a message with the path.
    const std::string bytes = NetcdfBytes(series, parameters, schedule, weather, error);
    if (bytes.empty()) {
        error = "Impossible d'\u00e9crire les s\u00e9ries du champ : " + path + " (" + error + ")";
        return false;
    }
    return WriteFileReplacing(path, bytes, "les s\u00e9ries du champ", error);
}
