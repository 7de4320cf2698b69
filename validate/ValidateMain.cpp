// The validation runs: the conservative scheme on the textbook cases (a steady column, the daily
// surface wave, a line source beside its images), the energy balance and the example's floor
// heat under refinement for both schemes, and the time of a periodic solve of each. Writes one
// JSON document, which validate/validation.py turns into docs/validation.md and its plots.
#include "model/ConservativeRun.h"
#include "model/ConservativeScheme.h"
#include "model/Periodic.h"
#include "model/SoilModel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numbers>

namespace {

using Json = nlohmann::ordered_json;
constexpr double kPi = std::numbers::pi;

// The mesh comes first, since the scheme is built on its two axes; a refused mesh leaves the
// scheme unbuilt and gives false.
bool Build(CConservativeScheme& scheme, const CConservativeProblem& p, const CMeshOptions& mesh, double dt) {
    CMeshAxis x, depth;
    return BuildConservativeMesh(p, mesh, x, depth) && scheme.Build(p, x, depth, dt);
}

// Insulated sides and no walls leave heat only the depth to flow along, so the width does not
// matter to the profile. With floorX1 equal to floorX2 the floor has no width and the whole
// surface is outdoors.
CConservativeProblem Column(double depth, double width) {
    CConservativeProblem p;
    p.lengthX = width, p.lengthY = depth;
    p.floorX1 = p.floorX2 = width;
    p.walls = false;
    p.insulatedSides = true;
    return p;
}

// A 10 m column under a floor (the example's soil, floor and ground): linear, exact on any mesh.
Json SteadyColumn() {
    CConservativeProblem p = Column(10.0, 1.0);
    // The floor now covers the full width, so the outdoor temperature of 0 given to Steady has no
    // surface to act on.
    p.floorX1 = 0.0, p.floorX2 = 1.0;
    CConservativeScheme scheme;
    Build(scheme, p, GradedMesh(0.04, 1.0, 1.4), 250.0);
    std::vector<double> field;
    scheme.Steady(0.0, 0.0, field);
    // The floor's film and the soil are resistances in series, crossed by the same flux. With a
    // floorH of 10 and a conductivity of 2, say, 0.1 + 10 / 2 = 5.1 m²K/W, and 10 K across them
    // drive 1.96 W/m².
    const double q = (p.roomTemperature - p.groundTemperature) / (1.0 / p.floorH + p.lengthY / p.conductivity);
    Json j;
    j["flux_w_m2"] = q;
    double worst = 0.0;
    for (size_t k = 0; k < scheme.Depth().Cells(); ++k) {
        const double z = scheme.Depth().Centre(k);
        // The film takes q / floorH off the room temperature, then each metre of soil takes q /
        // conductivity; at z = lengthY what is left is the ground temperature.
        const double exact = p.roomTemperature - q / p.floorH - q * z / p.conductivity;
        j["depth"].push_back(z);
        j["numerical"].push_back(field[scheme.Cell(0, k)]);
        j["analytic"].push_back(exact);
        worst = std::max(worst, std::fabs(field[scheme.Cell(0, k)] - exact));
    }
    j["largest_error_k"] = worst;
    j["floor_flow_w"] = scheme.Flows(field, 0.0, 0.0).floor;
    return j;
}

// The daily wave on a 1 m column, started from the analytic field and read over the third day.
Json SurfaceWave(const CMeshOptions& mesh, double dt, const std::vector<double>& depths) {
    CConservativeProblem p = Column(1.0, 0.01);
    p.groundTemperature = 0.0;
    const double period = 86400.0, omega = 2.0 * kPi / period;
    // The depth over which the wave shrinks by a factor e and falls one radian behind. A
    // diffusivity of 1e-6 m²/s, for instance, gives sqrt(2e-6 / 7.27e-5), about 0.166 m, so that
    // little of the wave reaches the bottom at 1 m.
    const double d = std::sqrt(2.0 * p.conductivity / p.volumetricHeat / omega), amplitude = 5.0;
    CConservativeScheme scheme;
    Build(scheme, p, mesh, dt);
    std::vector<double> field(scheme.Cells());
    for (size_t i = 0; i < scheme.X().Cells(); ++i)
        for (size_t k = 0; k < scheme.Depth().Cells(); ++k) {
            const double z = scheme.Depth().Centre(k);
            // The half-infinite soil's solution, exp(-z/d) sin(omega t - z/d), at t = 0. Two days
            // of stepping then let the scheme settle into its own wave before anything is read.
            field[scheme.Cell(i, k)] = amplitude * std::exp(-z / d) * std::sin(-z / d);
        }
    scheme.SetField(field);
    std::vector<double> re(depths.size()), im(depths.size());
    // The sums below need a whole number of steps in the day: 600 s gives 144, 2400 s gives 36.
    const long steps = std::lround(period / dt);
    for (long n = 0; n < 3 * steps; ++n) {
        // The surface temperature is taken at the middle of the step, n + 0.5, while the field it
        // leaves belongs to the step's end, n + 1, which is the time the readings use.
        scheme.Advance(false, amplitude * std::sin(omega * (n + 0.5) * dt), 0.0);
        if (n < 2 * steps)
            continue;
        const double t = (n + 1) * dt;
        for (size_t m = 0; m < depths.size(); ++m) {
            const double v = scheme.Interpolate(scheme.Field(), 0.005, depths[m]);
            // Correlates the reading with the sine and the cosine over one full day. For a wave A
            // sin(omega t + phi) over N steps the sums are N/2 A cos(phi) and N/2 A sin(phi); a
            // constant offset cancels out.
            re[m] += v * std::sin(omega * t);
            im[m] += v * std::cos(omega * t);
        }
    }
    Json j;
    j["cells"] = scheme.Cells();
    j["d_m"] = d;
    for (size_t m = 0; m < depths.size(); ++m) {
        // Undoes the N/2 of the sums, which leaves the amplitude A.
        const double found = 2.0 * std::hypot(re[m], im[m]) / double(steps);
        j["depth"].push_back(depths[m]);
        j["amplitude_ratio"].push_back(found / amplitude);
        j["analytic_ratio"].push_back(std::exp(-depths[m] / d));
        // atan2 knows the phase only to a full turn, so the gap to the analytic phase is wrapped,
        // then put back on it. At depths[m] / d = 4 an exact wave gives atan2 = 2.283; 2.283 + 4
        // is one turn, the remainder 0 and the phase -4, not 2.283.
        j["phase"].push_back(std::remainder(std::atan2(im[m], re[m]) + depths[m] / d, 2.0 * kPi) - depths[m] / d);
        j["analytic_phase"].push_back(-depths[m] / d);
    }
    return j;
}

// A steady line source 1 m deep in a 10 m strip held at 0 °C on both faces.
Json LineSource(const CMeshOptions& mesh) {
    CConservativeProblem p;
    // The analytic field is that of an endless strip. Away from the source it falls as exp(-pi x /
    // D), to about 8e-5 at 30 m, so the sides hardly count.
    p.lengthX = 60.0, p.lengthY = 10.0;
    p.groundTemperature = p.initialTemperature = 0.0;
    p.walls = false;
    // A floor of no width: the whole upper face takes the outdoor temperature, 0 in the Steady
    // call below.
    p.floorX1 = p.floorX2 = 30.0;
    const double xs = 30.137, zs = 1.0, power = 100.0;
    p.sourceX = {xs};
    p.sourceDepth = zs;
    CConservativeScheme scheme;
    Build(scheme, p, mesh, 600.0);
    std::vector<double> field;
    scheme.Steady(0.0, power, field);
    const double D = p.lengthY;
    // The source and its images in both faces, summed in closed form. At z = 0 and at z = D the
    // two cosines are equal, so the logarithm vanishes as the faces require; at the source itself
    // it is infinite, so r starts at 0.05.
    const auto exact = [&](double x, double z) {
        const double ch = std::cosh(kPi * (x - xs) / D);
        return power / (4.0 * kPi * p.conductivity) *
               std::log((ch - std::cos(kPi * (z + zs) / D)) / (ch - std::cos(kPi * (z - zs) / D)));
    };
    Json j;
    j["cells"] = scheme.Cells();
    // The bound sits just over 4 so that the rounding gathered by adding 0.05 cannot drop the last
    // point.
    for (double r = 0.05; r <= 4.0001; r += 0.05) {
        j["r"].push_back(r);
        j["below"].push_back(scheme.Interpolate(field, xs, zs + r));
        j["below_analytic"].push_back(exact(xs, zs + r));
        j["beside"].push_back(scheme.Interpolate(field, xs + r, zs));
        j["beside_analytic"].push_back(exact(xs + r, zs));
    }
    // The scheme's values are those of its cells, at their centres: each one from 0.3 to 2 m of
    // the source (and 5 cm below the surface, where the field vanishes).
    double worst = 0.0;
    for (size_t i = 0; i < scheme.X().Cells(); ++i)
        for (size_t k = 0; k < scheme.Depth().Cells(); ++k) {
            const double x = scheme.X().Centre(i), z = scheme.Depth().Centre(k), r = std::hypot(x - xs, z - zs);
            if (r >= 0.3 && r <= 2.0 && z >= 0.05)
                worst = std::max(worst, std::fabs(field[scheme.Cell(i, k)] / exact(x, z) - 1.0));
        }
    j["largest_relative_error_from_30cm"] = worst;
    // Read between the centres, bilinear, in 16 directions at 0.3, 0.5, 1 and 2 m: what a map or
    // a probe shows, the interpolation's error added.
    double between = 0.0;
    for (const double r : {0.3, 0.5, 1.0, 2.0})
        for (int a = 0; a < 16; ++a) {
            // Depth grows downwards, so a = 4 points straight up. At r = 1 that direction lands on
            // the surface and is skipped, while a = 3 gives z = 0.076 and is kept; at r = 2 the
            // directions 2 to 6 leave the soil.
            const double x = xs + r * std::cos(a * kPi / 8), z = zs - r * std::sin(a * kPi / 8);
            if (z < 0.05)
                continue;
            between = std::max(between, std::fabs(scheme.Interpolate(field, x, z) / exact(x, z) - 1.0));
        }
    j["largest_interpolated_error_from_30cm"] = between;
    return j;
}

// Each row is an hour, a power and an outdoor temperature, the order in which AddScheduleRow and
// the clock's three vectors take them. The row at 24 closes the day.
const std::vector<std::array<float, 3>> kExample = {{0, 2000, -5}, {6, 0, -2.5f}, {18, 2000, -5}, {24, 999, 999}};

// Parameters, then rows, then Initialize. Refused parameters are only reported on stderr: the
// model is still filled and returned.
std::unique_ptr<CSoilModel> ExampleModel(const CSoilParameters& p) {
    auto model = std::make_unique<CSoilModel>();
    if (!model->SetParameters(p))
        std::cerr << "refused parameters\n";
    for (const auto& r : kExample)
        model->AddScheduleRow(r[0], r[1], r[2]);
    model->Initialize();
    return model;
}

struct CSolve {
    CPeriodicResult result;
    CEnergyBalance balance;
    double seconds = 0.0;
};

CSolve Periodic(const CSoilParameters& p) {
    CSolve s;
    auto model = ExampleModel(p);
    // The clock starts once the model is built and initialized, so the time covers Start and the
    // solve alone.
    const auto start = std::chrono::steady_clock::now();
    model->Start();
    s.result = SolvePeriodic(*model);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Copied out, since the model goes away on return.
    s.balance = model->State().m_lastCycleBalance;
    return s;
}

Json BalanceJson(const CEnergyBalance& b) {
    return Json{{"source_kwh", b.sourceKwh},   {"floor_kwh", b.floorKwh},   {"outdoor_surface_kwh", b.outdoorSurfaceKwh},
                {"bottom_kwh", b.bottomKwh},   {"left_kwh", b.leftKwh},     {"right_kwh", b.rightKwh},
                {"walls_kwh", b.wallsKwh},     {"storage_change_kwh", b.storageChangeKwh},
                {"residual_kwh", b.residualKwh}};
}

// The periodic floor heat of the conservative scheme on a mesh: the cycle's length times the
// steady floor flux under the mean forcing, which the periodic cycle gives exactly.
double ConservativeFloorHeat(const CSoilParameters& p, size_t* cells) {
    const CConservativeProblem problem = ConservativeProblemOf(p);
    CMeshAxis x, depth;
    BuildConservativeMesh(problem, MeshOptionsOf(p), x, depth);
    CConservativeScheme scheme;
    scheme.Build(problem, x, depth, p.timeStep);
    CConservativeClock clock;
    std::vector<float> h, w, t;
    for (const auto& r : kExample)
        h.push_back(r[0]), w.push_back(r[1]), t.push_back(r[2]);
    // The same example as the model's, split by column, since the clock plans from parallel
    // vectors.
    clock.Plan(h, w, t, p.timeStep);
    *cells = scheme.Cells();
    // Joules to kWh.
    return PeriodicFloorHeat(scheme, clock) / 3.6e6;
}

// The example's periodic cycle on the default mesh, hour by hour, at a step that divides the
// hour: the floor's and the outdoor surface's mean flows of each hour (W/m) and the temperature
// at the source depth under the middle of the section at each hour's end.
struct CHourly {
    std::vector<double> floor, outdoor, source;
    double cycleFloorKwh = 0.0;
};
// Finds the field at the start of the periodic cycle, then replays one day from it while gathering
// the flows. The step must divide the hour, or the replay would run past each hour's end and the
// readings would not line up between steps.
CHourly HourlyProfile(double dt) {
    CSoilParameters p;
    p.scheme = int(CScheme::Conservative);
    const CConservativeProblem problem = ConservativeProblemOf(p);
    CMeshAxis x, depth;
    BuildConservativeMesh(problem, MeshOptionsOf(p), x, depth);
    CConservativeScheme scheme;
    scheme.Build(problem, x, depth, dt);
    CConservativeClock clock;
    std::vector<float> h, w, t;
    for (const auto& r : kExample)
        h.push_back(r[0]), w.push_back(r[1]), t.push_back(r[2]);
    clock.Plan(h, w, t, dt);
    CConservativePeriodicOptions options;
    // Tight tolerances, so that StepAccuracy's differences come from the step and not from where
    // the periodic search stopped.
    options.maxCellChange = 1e-7;
    options.floorHeatTolerance = 1e-10;
    scheme.SetField(FindConservativePeriodic(scheme, clock, options).start);
    CHourly out;
    // Time is counted in half steps: a half step of 300 s makes 12 to the hour.
    const long perHour = std::lround(3600.0 / clock.halfStep);
    long u = 0;
    for (long hour = 1; hour <= 24; ++hour) {
        // Fresh for each hour: Advance adds to it the heat of every step taken.
        CConservativeFlows f;
        while (u < hour * perHour) {
            const bool damped = clock.DampedAt(u);
            const CConservativeClock::CRow& row = clock.RowAt(u);
            scheme.Advance(damped, row.extTemp, row.power, &f);
            // A damped step covers one half step, an ordinary one two. Damped steps therefore have
            // to pair up within the hour for u to land on its end.
            u += damped ? 1 : 2;
        }
        // Joules over the hour's seconds: 360 000 J is a mean of 100 W here and 0.1 kWh in the
        // cycle's sum.
        out.floor.push_back(f.floor / 3600.0);
        out.outdoor.push_back(f.outdoor / 3600.0);
        out.source.push_back(scheme.Interpolate(scheme.Field(), 0.5 * problem.lengthX, problem.sourceDepth));
        out.cycleFloorKwh += f.floor / 3.6e6;
    }
    return out;
}

// Takes the 30 s profile as the reference and gives, for each longer step, the largest hourly gap
// from it. The peaks and the source's range are written beside them as the scale to judge those
// gaps by.
Json StepAccuracy() {
    const CHourly fine = HourlyProfile(30.0);
    // Indexes both by the first one's size: each profile holds 24 values.
    const auto largest = [](const std::vector<double>& a, const std::vector<double>& b) {
        double worst = 0.0;
        for (size_t n = 0; n < a.size(); ++n)
            worst = std::max(worst, std::fabs(a[n] - b[n]));
        return worst;
    };
    // A range rather than a peak for the temperature, whose zero is arbitrary.
    const auto span = [](const std::vector<double>& a) {
        return *std::max_element(a.begin(), a.end()) - *std::min_element(a.begin(), a.end());
    };
    const auto peak = [](const std::vector<double>& a) {
        double m = 0.0;
        for (const double v : a)
            m = std::max(m, std::fabs(v));
        return m;
    };
    Json j;
    j["reference_dt"] = 30.0;
    j["outdoor_peak_w"] = peak(fine.outdoor);
    j["floor_peak_w"] = peak(fine.floor);
    j["source_range_k"] = span(fine.source);
    // Each divides the hour, as HourlyProfile needs: 240 s goes 15 times into it, 3600 s once.
    for (const double dt : {240.0, 600.0, 900.0, 1200.0, 1800.0, 3600.0}) {
        const CHourly c = HourlyProfile(dt);
        j["steps"].push_back({{"dt", dt},
                              {"floor_w", largest(c.floor, fine.floor)},
                              {"outdoor_w", largest(c.outdoor, fine.outdoor)},
                              {"source_k", largest(c.source, fine.source)},
                              {"cycle_floor_kwh", c.cycleFloorKwh}});
    }
    j["reference_cycle_floor_kwh"] = fine.cycleFloorKwh;
    return j;
}

// The shortest time is the one least disturbed by the rest of the machine. What the callers'
// lambdas store on the way is the last run's result, not the fastest one's.
double Best(const std::function<double()>& once, int times) {
    double best = HUGE_VAL;
    for (int n = 0; n < times; ++n)
        best = std::min(best, once());
    return best;
}

} // namespace

int main(int argc, char** argv) {
    // The option counts only as the second argument, after the output path; it leaves out the
    // 600-column grid below.
    const bool quick = argc > 2 && std::string(argv[2]) == "--quick";
    Json out;
    out["steady_column"] = SteadyColumn();
    const std::vector<double> depths = {0.02, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4};
    out["wave_graded"] = SurfaceWave(GradedMesh(0.004, 0.01, 1.1), 600.0, depths);
    // Step and cell shrink together, rows times dt staying at 60 000: 25 rows go with 2400 s, 100
    // with 600 s, 400 with 150 s.
    for (const int rows : {25, 50, 100, 200, 400})
        out["wave_uniform"].push_back(
            {{"rows", rows}, {"dt", 600.0 * 100 / rows}, {"result", SurfaceWave(UniformMesh(1, rows), 600.0 * 100 / rows, depths)}});
    out["line_source_default_mesh"] = LineSource(MeshOptionsOf(CSoilParameters{}));
    out["line_source_fine"] = LineSource(GradedMesh(0.01, 0.5, 1.15));
    out["step_accuracy"] = StepAccuracy();

    // The example under refinement: the conservative scheme's graded family (every length over
    // f, the growth its f-th root), its uniform meshes, and the original's grids.
    const CSoilParameters defaults;
    for (const double f : {0.5, 1.0, 2.0, 4.0, 8.0}) {
        CSoilParameters p = defaults;
        p.scheme = int(CScheme::Conservative);
        p.meshMinCell = float(defaults.meshMinCell / f);
        p.meshMaxCell = float(defaults.meshMaxCell / f);
        // The root keeps the grading's shape: f cells now widen as much as one did. A growth of
        // 1.4 at f = 2 becomes 1.183, and two such cells make 1.4 again.
        p.meshGrowth = float(std::pow(double(defaults.meshGrowth), 1.0 / f));
        size_t cells;
        const double kwh = ConservativeFloorHeat(p, &cells);
        out["refinement_graded"].push_back({{"factor", f}, {"min_cell", p.meshMinCell}, {"max_cell", p.meshMaxCell},
                                            {"growth", p.meshGrowth}, {"cells", cells}, {"floor_kwh", kwh}});
    }
    for (const int n : {75, 150, 300, 600}) {
        CSoilParameters p = defaults;
        p.scheme = int(CScheme::Conservative);
        p.meshKind = int(CMeshKind::Uniform);
        // Multiplied before dividing, in integers: 75 columns give 50 rows, 600 give 400. The
        // counts are multiples of 3, so the ratio holds exactly.
        p.columns = n, p.rows = n * 2 / 3;
        size_t cells;
        const double kwh = ConservativeFloorHeat(p, &cells);
        out["refinement_uniform"].push_back({{"columns", p.columns}, {"rows", p.rows}, {"cells", cells}, {"floor_kwh", kwh}});
    }
    for (const int n : quick ? std::vector<int>{150, 300} : std::vector<int>{150, 300, 600}) {
        CSoilParameters p = defaults;
        p.columns = n, p.rows = n * 2 / 3;
        // Goes through the whole model, since ConservativeFloorHeat builds the conservative scheme
        // whatever the parameters say.
        const CSolve s = Periodic(p);
        out["refinement_original"].push_back({{"columns", p.columns}, {"rows", p.rows},
                                              {"floor_kwh", JoulesToKwh(s.result.floorHeat)}, {"seconds", s.seconds}});
    }

    // Both schemes' periodic solve at their defaults, side by side, and their balances.
    CSoilParameters conservative = defaults;
    conservative.scheme = int(CScheme::Conservative);
    CSolve original, cons;
    const double originalSeconds = Best([&] { return (original = Periodic(defaults)).seconds; }, 3);
    const double consSeconds = Best([&] { return (cons = Periodic(conservative)).seconds; }, 3);
    out["timing"] = {{"original_seconds", originalSeconds},       {"original_cycles", original.result.cycles},
                     {"original_floor_kwh", JoulesToKwh(original.result.floorHeat)},
                     {"conservative_seconds", consSeconds},       {"conservative_cycles", cons.result.cycles},
                     {"conservative_dt", ConservativeTimeStep(conservative)},
                     {"conservative_floor_kwh", JoulesToKwh(cons.result.floorHeat)}};
    out["balance_original"] = BalanceJson(original.balance);
    out["balance_conservative"] = BalanceJson(cons.balance);
    // A graded mesh of more than 10 000 cells, at three steps.
    for (const double dt : {240.0, 900.0, 1800.0}) {
        CSoilParameters p = conservative;
        p.meshMinCell = 0.01f, p.meshMaxCell = 0.25f, p.meshGrowth = 1.1f;
        p.timeStep = float(dt);
        size_t cells;
        // Called for the cell count alone; the heat written below comes from the timed solve.
        ConservativeFloorHeat(p, &cells);
        CSolve s;
        const double seconds = Best([&] { return (s = Periodic(p)).seconds; }, 2);
        out["fine_graded"].push_back({{"cells", cells}, {"dt", dt}, {"seconds", seconds}, {"cycles", s.result.cycles},
                                      {"floor_kwh", JoulesToKwh(s.result.floorHeat)}});
    }

    std::ofstream file(argc > 1 ? argv[1] : "validation.json");
    file << out.dump(1) << '\n';
    // A file that could not be opened leaves the stream failed, and the exit code is 1.
    return file ? 0 : 1;
}
