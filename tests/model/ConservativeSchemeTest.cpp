// The conservative scheme against the continuum problem's analytic solutions: steady profiles,
// the daily surface wave, a line source beside its images, and a sudden change at the surface;
// and against its own bookkeeping: the heat it stores is what its faces carry in.
#include "ConservativeCases.h"
#include "model/ConservativeScheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// Steady one-dimensional profiles are linear in each material, which the scheme holds exactly
// on any mesh: a face conductance off by half a cell shows at once.
struct SteadyCase {
    const char* name;
    bool floor;       // the whole surface a floor (else outdoors at 0 °C)
    bool horizontal;  // across the column: left side at ground temperature, right side 1 °C above
    double wallH;     // walls across the whole depth at x = 0.4 and 1.5 (0: none)
    CMeshOptions mesh;
};

class ConservativeSteady : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(ConservativeSteady, ProfileAndFluxAreExact) {
    const SteadyCase& c = GetParam();
    CConservativeProblem p = Column(2.0);
    p.conductivity = 0.8;
    p.groundTemperature = 14.0;
    p.roomTemperature = 20.0;
    p.floorH = 1.5;
    if (c.floor)
        p.floorX1 = 0.0, p.floorX2 = 1.0;
    if (c.horizontal) {
        p.lengthX = 2.0, p.lengthY = 1.0;
        p.insulatedSides = false;
        p.insulatedSurfaceAndBottom = true;
        p.rightTemperature = 15.0;
        p.floorX1 = 0.4, p.floorX2 = 1.5;
        if (c.wallH > 0.0) {
            p.walls = true;
            p.wallH = c.wallH;
            p.wallDepth = 1.0;
        }
    }
    CConservativeScheme scheme;
    Build(scheme, p, c.mesh, 600.0);
    std::vector<double> field;
    ASSERT_TRUE(scheme.Steady(0.0, 0.0, field));
    const double lambda = p.conductivity;

    // The analytic profile along the axis of the flow, and the flux (W/m² along that axis).
    std::function<double(double)> exact;
    double flux;
    if (c.horizontal) {
        // Two walls in series with the soil, at 0.4 m and 1.5 m.
        const double wall = c.wallH > 0.0 ? 1.0 / c.wallH : 0.0;
        flux = (15.0 - 14.0) / (p.lengthX / lambda + 2.0 * wall); // to the left
        exact = [&, wall](double x) {
            return 14.0 + flux * x / lambda + flux * wall * ((x > 0.4 ? 1.0 : 0.0) + (x > 1.5 ? 1.0 : 0.0));
        };
    } else if (c.floor) {
        flux = (20.0 - 14.0) / (1.0 / p.floorH + p.lengthY / lambda); // downward
        exact = [&](double z) { return 20.0 - flux / p.floorH - flux * z / lambda; };
    } else {
        flux = (0.0 - 14.0) / (p.lengthY / lambda);
        exact = [&](double z) { return 0.0 - flux * z / lambda; };
    }
    for (size_t i = 0; i < scheme.X().Cells(); ++i)
        for (size_t j = 0; j < scheme.Depth().Cells(); ++j) {
            const double at = c.horizontal ? scheme.X().Centre(i) : scheme.Depth().Centre(j);
            ASSERT_NEAR(field[scheme.Cell(i, j)], exact(at), 1e-9) << "cell " << i << ", " << j;
        }
    const CConservativeFlows flows = scheme.Flows(field, 0.0, 0.0);
    if (c.horizontal) {
        EXPECT_NEAR(flows.right, flux * p.lengthY, 1e-12);
        EXPECT_NEAR(flows.left, -flux * p.lengthY, 1e-12);
    } else {
        EXPECT_NEAR(c.floor ? flows.floor : flows.outdoor, flux * p.lengthX, 1e-12);
        EXPECT_NEAR(flows.bottom, -flux * p.lengthX, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConservativeSteady,
                         ::testing::Values(SteadyCase{"OutdoorGraded", false, false, 0.0, GradedMesh(0.01, 0.3, 1.3)},
                                           SteadyCase{"OutdoorUniform", false, false, 0.0, UniformMesh(3, 17)},
                                           SteadyCase{"FloorGraded", true, false, 0.0, GradedMesh(0.01, 0.3, 1.3)},
                                           SteadyCase{"FloorUniform", true, false, 0.0, UniformMesh(3, 17)},
                                           SteadyCase{"NoWall", false, true, 0.0, GradedMesh(0.02, 0.2, 1.2)},
                                           SteadyCase{"Wall", false, true, 0.1, GradedMesh(0.02, 0.2, 1.2)},
                                           SteadyCase{"WallUniform", false, true, 2.5, UniformMesh(23, 4)},
                                           SteadyCase{"VanishingWall", false, true, 1e9, GradedMesh(0.02, 0.2, 1.2)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The daily wave at the surface of a deep column: amplitude A exp(-z/d) and phase -z/d, with
// d = sqrt(2a/ω). Started from the analytic field, run two days, and read over the third.
struct WaveError {
    double amplitude = 0.0; // largest relative error down to 0.3 m
    double phase = 0.0;     // rad
};

WaveError SurfaceWave(const CMeshOptions& mesh, double dt) {
    const CConservativeProblem p = [] {
        CConservativeProblem c = Column(1.0, 0.01); // a column or two of cells
        c.groundTemperature = 0.0;
        return c;
    }();
    const double period = 86400.0, omega = 2.0 * kPi / period;
    const double a = p.conductivity / p.volumetricHeat, d = std::sqrt(2.0 * a / omega);
    const double amplitude = 5.0;
    CConservativeScheme scheme;
    CMeshAxis x, depth;
    EXPECT_TRUE(BuildConservativeMesh(p, mesh, x, depth));
    EXPECT_TRUE(scheme.Build(p, x, depth, dt));
    std::vector<double> field(scheme.Cells());
    for (size_t i = 0; i < x.Cells(); ++i)
        for (size_t j = 0; j < depth.Cells(); ++j) {
            const double z = depth.Centre(j);
            field[scheme.Cell(i, j)] = amplitude * std::exp(-z / d) * std::sin(-z / d);
        }
    scheme.SetField(field);
    const std::vector<double> depths = {0.05, 0.1, 0.2, 0.3};
    std::vector<double> re(depths.size()), im(depths.size());
    const long steps = std::lround(period / dt);
    for (long n = 0; n < 3 * steps; ++n) {
        const double middle = (n + 0.5) * dt;
        scheme.Advance(false, amplitude * std::sin(omega * middle), 0.0);
        if (n >= 2 * steps) {
            const double t = (n + 1) * dt; // the field's time; the trapezoid sum over a whole period
            for (size_t m = 0; m < depths.size(); ++m) {
                const double value = scheme.Interpolate(scheme.Field(), 0.005, depths[m]);
                re[m] += value * std::sin(omega * t);
                im[m] += value * std::cos(omega * t);
            }
        }
    }
    WaveError error;
    for (size_t m = 0; m < depths.size(); ++m) {
        const double found = 2.0 * std::hypot(re[m], im[m]) / double(steps);
        const double expected = amplitude * std::exp(-depths[m] / d);
        error.amplitude = std::max(error.amplitude, std::fabs(found / expected - 1.0));
        const double phase = std::atan2(im[m], re[m]);
        error.phase = std::max(error.phase, std::fabs(std::remainder(phase + depths[m] / d, 2.0 * kPi)));
    }
    return error;
}

TEST(ConservativeWave, AmplitudeAndPhaseDownTo30cm) {
    const WaveError e = SurfaceWave(GradedMesh(0.004, 0.01, 1.1), 600.0);
    EXPECT_LT(e.amplitude, 0.01);
    EXPECT_LT(e.phase, 0.01);
}

TEST(ConservativeWave, SecondOrderUnderUniformRefinement) {
    const WaveError coarse = SurfaceWave(UniformMesh(1, 50), 1200.0);
    const WaveError fine = SurfaceWave(UniformMesh(1, 100), 600.0);
    const double order = std::log2(coarse.amplitude / fine.amplitude);
    EXPECT_GT(order, 1.8) << coarse.amplitude << " " << fine.amplitude;
}

// A steady line source in a strip 0 < z < D held at 0 °C on both faces: the image solution
//   T = P/(4πλ) ln[(cosh(πx/D) - cos(π(z + zs)/D)) / (cosh(πx/D) - cos(π(z - zs)/D))].
struct SourceCase {
    const char* name;
    double sourceX; // m, from the domain's centre: on a face, or off one
};

class ConservativeLineSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ConservativeLineSource, MatchesTheImagesFrom30cm) {
    CConservativeProblem p;
    p.lengthX = 60.0;
    p.lengthY = 10.0;
    p.groundTemperature = p.initialTemperature = 0.0;
    p.walls = false;
    p.floorX1 = p.floorX2 = 30.0; // all outdoors
    const double xs = 30.0 + GetParam().sourceX;
    p.sourceX = {xs};
    p.sourceDepth = 1.0;
    const double power = 100.0;
    CConservativeScheme scheme;
    Build(scheme, p, GradedMesh(0.02, 0.5, 1.15), 600.0);
    std::vector<double> field;
    ASSERT_TRUE(scheme.Steady(0.0, power, field));
    const double D = p.lengthY, zs = p.sourceDepth;
    const auto exact = [&](double x, double z) {
        const double ch = std::cosh(kPi * (x - xs) / D);
        return power / (4.0 * kPi * p.conductivity) *
               std::log((ch - std::cos(kPi * (z + zs) / D)) / (ch - std::cos(kPi * (z - zs) / D)));
    };
    for (const double r : {0.3, 0.5, 1.0, 2.0})
        for (const double angle : {0.0, 0.6, 1.5708, 3.0, 4.2, 4.71}) {
            const double x = xs + r * std::cos(angle), z = zs - r * std::sin(angle);
            if (z < 0.05) {
                continue;
            }
            const double expected = exact(x, z);
            EXPECT_NEAR(scheme.Interpolate(field, x, z), expected, 0.01 * std::fabs(expected))
                << "r " << r << ", angle " << angle;
        }
    // Steady: all the power leaves through the boundaries.
    const CConservativeFlows flows = scheme.Flows(field, 0.0, power);
    EXPECT_NEAR(flows.Total(), 0.0, 1e-9 * power);
    EXPECT_DOUBLE_EQ(flows.source, power);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConservativeLineSource,
                         ::testing::Values(SourceCase{"OnAFace", 0.0}, SourceCase{"BetweenCentres", 0.137}),
                         [](const auto& info) { return std::string(info.param.name); });

// The schedule's clock: every row on a half-step, the cycle its end row's length.
struct ClockCase {
    const char* name;
    std::vector<float> hours;
    double dt;
};

class ConservativeClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ConservativeClock, RowsAtTheirHoursAndTheCycleItsEndRow) {
    const ClockCase& c = GetParam();
    std::vector<float> power(c.hours.size(), 100.0f), ext(c.hours.size(), 5.0f);
    power.back() = ext.back() = 999.0f;
    CConservativeClock clock;
    ASSERT_TRUE(clock.Plan(c.hours, power, ext, c.dt));
    EXPECT_LE(2.0 * clock.halfStep, c.dt * (1.0 + 1e-12));
    EXPECT_NEAR(clock.halfStep * double(clock.end), double(c.hours.back()) * 3600.0, 1e-6);
    ASSERT_EQ(clock.rows.size(), c.hours.size() - 1);
    for (size_t r = 0; r < clock.rows.size(); ++r)
        EXPECT_NEAR(clock.halfStep * double(clock.rows[r].start), double(c.hours[r]) * 3600.0, 1e-3) << r;
    // No whole step straddles a row's start.
    for (long u = 0; u < clock.end; u += clock.DampedAt(u) ? 1 : 2) {
        if (clock.DampedAt(u))
            continue;
        for (const auto& row : clock.rows)
            EXPECT_FALSE(row.start == u + 1) << "step from " << u;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConservativeClock,
                         ::testing::Values(ClockCase{"Example", {0, 6, 18, 24}, 250.0},
                                           ClockCase{"HalfHours", {0, 6.5f, 13.25f, 24}, 900.0},
                                           ClockCase{"OddHours", {0, 1.3f, 7, 23}, 3600.0},
                                           ClockCase{"LateFirstRow", {2, 5, 24}, 250.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConservativeClock, RefusesASchedulesWithoutACycle) {
    CConservativeClock clock;
    EXPECT_FALSE(clock.Plan({0, 6}, {100, 0}, {5, 5}, 250.0));      // no end row
    EXPECT_FALSE(clock.Plan({0}, {999}, {999}, 250.0));             // nothing before it
    EXPECT_FALSE(clock.Plan({0, 0}, {100, 999}, {5, 999}, 250.0));  // a cycle of no length
}

// A sudden change of the outdoor temperature at a row's hour: the heat that has entered a
// semi-infinite column t after it is 2 λ ΔT sqrt(t / (π a)). A row taken a step late would
// give sqrt((t - dt)/t) of it.
TEST(ConservativeClock, RowTakesEffectAtItsHour) {
    for (const float rowHour : {1.0f, 1.3f}) {
        SCOPED_TRACE(rowHour);
        CConservativeProblem p = Column(1.0);
        p.groundTemperature = p.initialTemperature = 0.0;
        CConservativeScheme scheme;
        Build(scheme, p, GradedMesh(0.001, 0.05, 1.15), 900.0);
        CConservativeClock clock;
        ASSERT_TRUE(clock.Plan({0, rowHour, 3}, {0, 0, 999}, {0, 10, 999}, 900.0));
        scheme.SetTimeStep(2.0 * clock.halfStep);
        CConservativeFlows flows;
        RunConservativeCycle(scheme, clock, &flows);
        const double t = (3.0 - rowHour) * 3600.0, a = p.conductivity / p.volumetricHeat;
        const double expected = 2.0 * p.conductivity * 10.0 * std::sqrt(t / (kPi * a)) * p.lengthX;
        EXPECT_NEAR(flows.outdoor, expected, 0.01 * expected);
    }
}

// The heat stored changes by the flows through the faces and the source, to round-off, over
// whole steps and damped halves alike, under the example's schedule.
TEST(ConservativeEnergy, BalanceClosesOverACycle) {
    CConservativeProblem p; // the default section
    for (const int points : {10, 100}) {
        SCOPED_TRACE(points);
        p.sourceX.clear();
        for (int n = 1; n <= points; ++n)
            p.sourceX.push_back(p.floorX1 + n * (p.floorX2 - p.floorX1) / (points + 1));
        CConservativeScheme scheme;
        Build(scheme, p, GradedMesh(0.05, 0.8, 1.3), 250.0);
        CConservativeClock clock;
        ASSERT_TRUE(clock.Plan({0, 6, 18, 24}, {2000, 0, 2000, 999}, {-5, -2.5f, -5, 999}, 250.0));
        const double before = scheme.StoredHeat();
        CConservativeFlows flows;
        RunConservativeCycle(scheme, clock, &flows);
        const double stored = scheme.StoredHeat() - before;
        EXPECT_NEAR(flows.source, 2000.0 * 12.0 * 3600.0, 1e-9 * flows.source);
        EXPECT_LT(std::fabs(stored - flows.Total()), 1e-10 * flows.source) << stored << " " << flows.Total();
    }
}

// At the periodic state the floor heat of a cycle is the cycle's length times the steady floor
// flux under the mean forcing, and a cycle brings the field back.
TEST(ConservativePeriodic, FloorHeatIsThePeriodTimesTheMeanForcingFlux) {
    CConservativeProblem p;
    for (int n = 1; n <= 10; ++n)
        p.sourceX.push_back(p.floorX1 + n * (p.floorX2 - p.floorX1) / 11.0);
    CConservativeScheme scheme;
    Build(scheme, p, GradedMesh(0.05, 0.8, 1.3), 900.0);
    CConservativeClock clock;
    ASSERT_TRUE(clock.Plan({0, 6, 18, 24}, {2000, 0, 2000, 999}, {-5, -2.5f, -5, 999}, 900.0));
    scheme.SetTimeStep(2.0 * clock.halfStep);
    // The oracle from the continuum's steady flux: period × (mean forcing) on this mesh.
    double power, ext;
    clock.Means(&power, &ext);
    EXPECT_DOUBLE_EQ(power, 2000.0 * 12.0 / 24.0);
    EXPECT_DOUBLE_EQ(ext, (-5.0 * 6 - 2.5 * 12 - 5.0 * 6) / 24.0);
    std::vector<double> steady;
    ASSERT_TRUE(scheme.Steady(ext, power, steady));
    const double oracle = scheme.Flows(steady, ext, power).floor * 86400.0;

    CConservativePeriodicOptions options;
    options.floorHeatTolerance = 1e-9;
    options.maxCellChange = 1e-8;
    const CConservativePeriodicResult result = FindConservativePeriodic(scheme, clock, options);
    ASSERT_TRUE(result.periodic);
    EXPECT_LT(result.cycles, 30);
    EXPECT_NEAR(result.floorHeat, oracle, 1e-7 * std::fabs(oracle));
    EXPECT_DOUBLE_EQ(PeriodicFloorHeat(scheme, clock), oracle);
}

// A wall whose exchange is huge carries heat as the soil does: the field is that of no wall.
TEST(ConservativeWalls, AHugeWallHVanishes) {
    CConservativeProblem walled;
    walled.sourceX = {6.0, 8.0, 10.0};
    walled.wallH = 1e9;
    CConservativeProblem open = walled;
    open.walls = false;
    CMeshAxis x, depth;
    const CMeshOptions mesh = GradedMesh(0.05, 0.8, 1.3);
    // The same mesh for both, the walls' foot a face of it.
    ASSERT_TRUE(BuildConservativeMesh(walled, mesh, x, depth));
    CConservativeScheme a, b;
    ASSERT_TRUE(a.Build(walled, x, depth, 600.0));
    ASSERT_TRUE(b.Build(open, x, depth, 600.0));
    std::vector<double> fa, fb;
    ASSERT_TRUE(a.Steady(-5.0, 1000.0, fa));
    ASSERT_TRUE(b.Steady(-5.0, 1000.0, fb));
    double largest = 0.0;
    for (size_t c = 0; c < fa.size(); ++c)
        largest = std::max(largest, std::fabs(fa[c] - fb[c]));
    EXPECT_LT(largest, 1e-6);
}

} // namespace
