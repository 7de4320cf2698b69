// A year of weather: reading the example file, making its rows with the example's schedule,
// the year's periodic state on the conservative scheme, and encoding a year of daily fields of
// the default grid as NetCDF.
#include "files/FieldSeries.h"
#include "files/WeatherFile.h"
#include "files/WeatherSchedule.h"
#include "model/Periodic.h"
#include "model/SoilModel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

const std::string kExamples = TEPIDOR_EXAMPLES_DIR;

void BM_ReadWeatherYear(benchmark::State& state) {
    CWeatherSeries year;
    std::string error;
    for (auto _ : state) {
        if (!ReadWeatherFile(kExamples + "/meteo-synthetique.csv", year, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(year.extTemp.data());
    }
}
BENCHMARK(BM_ReadWeatherYear)->Unit(benchmark::kMillisecond);

void BM_WeatherYearRows(benchmark::State& state) {
    const CWeatherChoice choice{kExamples + "/meteo-synthetique.csv", CMonthDay{10, 15}, CMonthDay{4, 15}};
    std::vector<CScheduleRow> rows;
    std::string error;
    for (auto _ : state) {
        if (!WeatherRunRows(choice, kExamples + "/hiver-semaine.txt", rows, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_WeatherYearRows)->Unit(benchmark::kMillisecond);

// examples/annee-saison-chauffe.toml: the synthetic year heated from October 15th to April
// 15th, the default graded mesh, hourly steps; from a fresh initialisation to the periodic
// state, final cycle included.
void BM_AnnualPeriodicSolve(benchmark::State& state) {
    const CWeatherChoice choice{kExamples + "/meteo-synthetique.csv", CMonthDay{10, 15}, CMonthDay{4, 15}};
    std::vector<CScheduleRow> rows;
    std::string error;
    if (!WeatherRunRows(choice, kExamples + "/hiver-semaine.txt", rows, error))
        state.SkipWithError(error.c_str());
    CSoilParameters p;
    p.scheme = int(CScheme::Conservative);
    p.timeStep = 3600.0f;
    CPeriodicResult result;
    for (auto _ : state) {
        CSoilModel model;
        model.SetParameters(p);
        model.ReplaceSchedule(rows);
        model.Initialize();
        model.Start();
        result = SolvePeriodic(model);
        if (result.outcome != CPeriodicOutcome::Periodic)
            state.SkipWithError("the solve did not reach the periodic state");
    }
    state.counters["cycles"] = result.cycles;
    state.counters["steps"] = double(result.steps);
    state.counters["floor_heat_kwh"] = JoulesToKwh(result.floorHeat);
}
BENCHMARK(BM_AnnualPeriodicSolve)->Unit(benchmark::kMillisecond)->UseRealTime();

// 365 frames of 150 x 100 cells, a smooth field that changes from day to day.
void BM_NetcdfYearOfDays(benchmark::State& state) {
    const CSoilParameters parameters;
    CFieldSeries series;
    series.columns = parameters.columns;
    series.rows = parameters.rows;
    series.cycleHours = 8760;
    for (int i = 0; i < series.columns; ++i)
        series.x.push_back(i * 0.1);
    for (int k = 0; k < series.rows; ++k)
        series.depth.push_back(k * 0.1);
    for (int day = 1; day <= 365; ++day) {
        series.time.push_back(day * 24.0);
        series.timeBounds.insert(series.timeBounds.end(), {day * 24.0 - 24.0, day * 24.0});
        for (int k = 0; k < series.rows; ++k)
            for (int i = 0; i < series.columns; ++i)
                series.temperature.push_back(
                    float(14.0 - 8.0 * std::exp(-k * 0.06) * std::cos(day * 0.0172 - k * 0.06) + 0.01 * i));
        series.floorHeatFlow.push_back(-5.0);
        series.sourcePower.push_back(40.0);
        series.exteriorTemperature.push_back(10.0);
    }
    std::string error;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = NetcdfBytes(series, parameters, "hiver-semaine.txt", "", error).size();
        if (bytes == 0)
            state.SkipWithError(error.c_str());
    }
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_NetcdfYearOfDays)->Unit(benchmark::kMillisecond);

} // namespace
