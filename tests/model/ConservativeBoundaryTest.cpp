// The conservative scheme's boundaries against their analytic solutions: an outdoor surface
// that exchanges with the air and absorbs the sun, a bottom that carries no heat or a
// geothermal flux, sides that are symmetry planes, and the annual wave far from the building;
// and the balance's own terms for the sun and the bottom's flux.
#include "ModelFixture.h"

#include "ConservativeCases.h"
#include "model/ConservativeScheme.h"
#include "model/Periodic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// A steady column is linear from the surface's temperature Ts down, whatever the ends: the
// scheme holds it exactly on any mesh, so half a cell too many or too few in the surface's
// series resistance, or a share of the sun sent to the wrong side, shows at once.
struct ColumnCase {
    const char* name;
    double surfaceH;    // W/m²/K, 0: clamped
    double absorptance; // of the irradiance
    bool fixedBottom;
    double bottomFlux; // W/m², into the column, where the bottom is not fixed
    CMeshOptions mesh;
};

class ConservativeColumn : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ConservativeColumn, LinearProfileAndItsFlows) {
    const ColumnCase& c = GetParam();
    CConservativeProblem p = Column(2.0);
    p.conductivity = 0.8;
    p.groundTemperature = 14.0;
    p.surfaceH = c.surfaceH;
    p.solarAbsorptance = c.absorptance;
    p.fixedBottom = c.fixedBottom;
    p.bottomFlux = c.bottomFlux;
    const CConservativeForcing forcing{3.0, 0.0, 300.0};
    CConservativeScheme scheme;
    Build(scheme, p, c.mesh, 600.0);
    std::vector<double> field;
    ASSERT_TRUE(scheme.Steady(forcing, field));

    // Downward flux F; at the surface h (Ta - Ts) + αG = F, at the bottom F = λ (Ts - Tg) / L or
    // F = -q.
    const double lambda = p.conductivity, L = p.lengthY, h = c.surfaceH, ta = forcing.extTemp;
    const double sun = c.absorptance * forcing.irradiance, g = lambda / L;
    double ts, flux;
    if (c.fixedBottom) {
        ts = h > 0.0 ? (h * ta + sun + g * p.groundTemperature) / (h + g) : ta;
        flux = g * (ts - p.groundTemperature);
    } else {
        flux = -c.bottomFlux;
        ts = h > 0.0 ? ta + (sun + c.bottomFlux) / h : ta;
    }
    for (size_t j = 0; j < scheme.Depth().Cells(); ++j) {
        const double z = scheme.Depth().Centre(j);
        ASSERT_NEAR(field[scheme.Cell(0, j)], ts - flux * z / lambda, 1e-9) << "row " << j;
    }
    const CConservativeFlows flows = scheme.Flows(field, forcing);
    EXPECT_NEAR(flows.outdoor, h > 0.0 ? h * (ta - ts) : flux, 1e-12);
    EXPECT_NEAR(flows.solar, h > 0.0 ? sun : 0.0, 1e-12);
    EXPECT_NEAR(flows.bottom, c.fixedBottom ? -flux : 0.0, 1e-12);
    EXPECT_NEAR(flows.geothermal, c.fixedBottom ? 0.0 : c.bottomFlux, 1e-12);
    EXPECT_EQ(flows.left, 0.0);
    EXPECT_EQ(flows.floor, 0.0);
    EXPECT_NEAR(flows.Total(), 0.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConservativeColumn,
    ::testing::Values(ColumnCase{"Exchange", 4.0, 0.0, true, 0.0, GradedMesh(0.01, 0.3, 1.3)},
                      ColumnCase{"ExchangeUniform", 4.0, 0.0, true, 0.0, UniformMesh(1, 17)},
                      ColumnCase{"ExchangeAndSun", 4.0, 0.7, true, 0.0, GradedMesh(0.01, 0.3, 1.3)},
                      ColumnCase{"SunUniform", 12.0, 0.7, true, 0.0, UniformMesh(1, 9)},
                      // A clamped surface gives the sun it takes to the air.
                      ColumnCase{"ClampedIgnoresTheSun", 0.0, 0.7, true, 0.0, UniformMesh(1, 9)},
                      // All the sun goes back to the air through h: the column at Ta + αG/h.
                      ColumnCase{"SunOverAnAdiabaticBottom", 4.0, 0.7, false, 0.0, GradedMesh(0.01, 0.3, 1.3)},
                      // The geothermal gradient q/λ below a clamped surface.
                      ColumnCase{"BottomFluxClamped", 0.0, 0.0, false, 0.06, GradedMesh(0.01, 0.3, 1.3)},
                      ColumnCase{"BottomFluxExchangeAndSun", 4.0, 0.5, false, 0.06, UniformMesh(1, 17)}),
    [](const auto& info) { return std::string(info.param.name); });

// The heat a run stores is what its faces, its source, the sun and the bottom's flux carry in,
// step by step, and the sun and the flux are exactly their forcing times the width and the time.
TEST(ConservativeBoundaryBalance, TransientStepsStoreWhatTheBoundariesBringIn) {
    CConservativeProblem p;
    p.lengthX = 6.0, p.lengthY = 3.0;
    p.floorX1 = 2.0, p.floorX2 = 4.0;
    p.wallDepth = 0.5;
    p.sourceX = {2.7, 3.3};
    p.sourceDepth = 0.8;
    p.surfaceH = 8.0;
    p.solarAbsorptance = 0.6;
    p.insulatedSides = true;
    p.fixedBottom = false;
    p.bottomFlux = 0.09;
    CConservativeScheme scheme;
    Build(scheme, p, GradedMesh(0.05, 0.5, 1.4), 1800.0);
    const double before = scheme.StoredHeat();
    CConservativeFlows flows;
    double seconds = 0.0, sunSeconds = 0.0;
    for (int n = 0; n < 48; ++n) {
        const bool damped = n < 2;
        const CConservativeForcing forcing{n < 20 ? -5.0 : 8.0, 500.0, n % 12 < 6 ? 450.0 : 0.0};
        scheme.Advance(damped, forcing, &flows);
        const double dt = damped ? 900.0 : 1800.0;
        seconds += dt;
        sunSeconds += dt * forcing.irradiance;
    }
    const double stored = scheme.StoredHeat() - before;
    EXPECT_NEAR(flows.Total(), stored, 1e-10 * std::fabs(stored));
    // The outdoor surface is the 4 m outside the floor.
    EXPECT_NEAR(flows.solar, 0.6 * 4.0 * sunSeconds, 1e-9 * flows.solar);
    EXPECT_NEAR(flows.geothermal, 0.09 * 6.0 * seconds, 1e-9 * flows.geothermal);
    EXPECT_EQ(flows.left, 0.0);
    EXPECT_EQ(flows.right, 0.0);
    EXPECT_EQ(flows.bottom, 0.0);
}

// A side that carries no heat is a plane of symmetry: a domain with its floor reaching that side
// holds, cell for cell, the left half of the domain twice as wide that it mirrors, walls,
// sources, sun and all.
TEST(ConservativeSymmetry, AdiabaticSideGivesTheHalfOfTheMirroredDomain) {
    CConservativeProblem whole;
    whole.lengthX = 8.0, whole.lengthY = 4.0;
    whole.floorX1 = 2.0, whole.floorX2 = 6.0;
    whole.wallDepth = 0.75;
    whole.wallH = 0.4;
    whole.sourceX = {3.1, 3.7, 4.3, 4.9};
    whole.sourceDepth = 1.0;
    whole.surfaceH = 6.0;
    whole.solarAbsorptance = 0.5;
    whole.insulatedSides = true;
    CConservativeProblem half = whole;
    half.lengthX = 4.0;
    half.floorX2 = 4.0; // the building's centre line
    half.sourceX = {3.1, 3.7};

    CConservativeScheme a, b;
    Build(a, whole, UniformMesh(32, 24), 3600.0);
    Build(b, half, UniformMesh(16, 24), 3600.0);
    ASSERT_EQ(a.X().Cells(), 2 * b.X().Cells());
    // Half the source's power for half the sources: each line source gives the same.
    const auto compare = [&](const std::vector<double>& fa, const std::vector<double>& fb, const char* what) {
        SCOPED_TRACE(what);
        const size_t nx = b.X().Cells();
        for (size_t i = 0; i < nx; ++i)
            for (size_t j = 0; j < b.Depth().Cells(); ++j) {
                ASSERT_NEAR(fb[b.Cell(i, j)], fa[a.Cell(i, j)], 1e-6) << "cell " << i << ", " << j;
                ASSERT_NEAR(fb[b.Cell(i, j)], fa[a.Cell(2 * nx - 1 - i, j)], 1e-6) << "mirror of " << i << ", " << j;
            }
    };
    std::vector<double> sa, sb;
    ASSERT_TRUE(a.Steady({-2.0, 400.0, 150.0}, sa));
    ASSERT_TRUE(b.Steady({-2.0, 200.0, 150.0}, sb));
    compare(sa, sb, "steady");
    CConservativeFlows fa, fb;
    for (int n = 0; n < 30; ++n) {
        a.Advance(n < 2, {n < 10 ? 5.0 : -3.0, 1000.0, 300.0}, &fa);
        b.Advance(n < 2, {n < 10 ? 5.0 : -3.0, 500.0, 300.0}, &fb);
    }
    compare(a.Field(), b.Field(), "after a day");
    EXPECT_NEAR(fa.floor, 2.0 * fb.floor, 1e-9 * std::fabs(fa.floor));
    EXPECT_NEAR(fa.outdoor, 2.0 * fb.outdoor, 1e-9 * std::fabs(fa.outdoor));
}

// The year's wave in open ground (the default soil, a clamped surface): amplitude A exp(-z/d)
// and phase -z/d with d = sqrt(2a/ω), about 1.6 m, down to 3 m. The bottom at 12 m, held at the
// mean, is seven damping depths down: its echo at 3 m is some 1e-5 of the wave.
TEST(ConservativeAnnualWave, AmplitudeAndPhaseDownTo3m) {
    CConservativeProblem p = Column(12.0);
    p.lengthX = 0.1;
    p.floorX1 = p.floorX2 = 0.1;
    p.groundTemperature = p.initialTemperature = 10.0;
    const double year = 365.0 * 86400.0, omega = 2.0 * kPi / year;
    const double a = p.conductivity / p.volumetricHeat, d = std::sqrt(2.0 * a / omega);
    const double mean = 10.0, amplitude = 12.0, dt = 6.0 * 3600.0;
    CConservativeScheme scheme;
    Build(scheme, p, GradedMesh(0.05, 0.25, 1.1), dt);
    std::vector<double> field(scheme.Cells());
    for (size_t i = 0; i < scheme.X().Cells(); ++i)
        for (size_t j = 0; j < scheme.Depth().Cells(); ++j) {
            const double z = scheme.Depth().Centre(j);
            field[scheme.Cell(i, j)] = mean + amplitude * std::exp(-z / d) * std::sin(-z / d);
        }
    scheme.SetField(field);
    const std::vector<double> depths = {0.5, 1.0, 2.0, 3.0};
    std::vector<double> re(depths.size()), im(depths.size());
    const long steps = std::lround(year / dt);
    for (long n = 0; n < 2 * steps; ++n) {
        scheme.Advance(false, mean + amplitude * std::sin(omega * (n + 0.5) * dt), 0.0);
        if (n >= steps) {
            const double t = (n + 1) * dt;
            for (size_t m = 0; m < depths.size(); ++m) {
                const double value = scheme.Interpolate(scheme.Field(), 0.05, depths[m]) - mean;
                re[m] += value * std::sin(omega * t);
                im[m] += value * std::cos(omega * t);
            }
        }
    }
    for (size_t m = 0; m < depths.size(); ++m) {
        SCOPED_TRACE(depths[m]);
        const double found = 2.0 * std::hypot(re[m], im[m]) / double(steps);
        EXPECT_NEAR(found / (amplitude * std::exp(-depths[m] / d)), 1.0, 0.01);
        EXPECT_NEAR(std::remainder(std::atan2(im[m], re[m]) + depths[m] / d, 2.0 * kPi), 0.0, 0.01);
    }
}

// Through the model: a row's sun reaches the steps it holds over, the bottom's flux every step,
// and both are their own terms of the cycle's balance.
TEST(ConservativeBoundaryModel, SunOfEachRowAndTheBottomFluxInTheBalance) {
    CSoilParameters p;
    p.scheme = int(CScheme::Conservative);
    p.timeStep = 900.0f;
    p.surfaceH = 5.0f;
    p.solarAbsorptance = 0.6f;
    p.sides = int(CSides::Adiabatic);
    p.bottom = int(CBottom::Flux);
    p.bottomFlux = 0.08f;
    auto model = MakeInitializedModel(p);
    ASSERT_TRUE(model->RunsConservative());
    model->ReplaceSchedule({{0, 2000, 0, 400}, {6, 2000, 5, 0}, {12, 0, 5, 0}, {24, 999, 999}});
    model->Start();
    model->RunWorker({-1, 1});
    const CEnergyBalance& b = model->State().m_lastCycleBalance;
    // 400 W/m² for 6 h on the 10 m outside the walls; 0.08 W/m² under 16 m for 24 h.
    EXPECT_NEAR(b.solarKwh, double(0.6f) * 400 * 6 * 10 / 1000.0, 1e-9);
    EXPECT_NEAR(b.geothermalKwh, double(0.08f) * 16 * 24 / 1000.0, 1e-12);
    EXPECT_EQ(b.leftKwh, 0.0);
    EXPECT_EQ(b.rightKwh, 0.0);
    EXPECT_EQ(b.bottomKwh, 0.0);
    EXPECT_LT(std::fabs(b.residualKwh), 1e-9 * b.sourceKwh);

    // The periodic state's floor heat is the steady one under the cycle's mean forcing, the sun's
    // mean included: 1000 W, 3.75 °C and 100 W/m².
    model->Start();
    const CPeriodicResult periodic = SolvePeriodic(*model);
    ASSERT_EQ(periodic.outcome, CPeriodicOutcome::Periodic);
    CConservativeScheme scheme;
    CMeshAxis x, depth;
    ASSERT_TRUE(BuildConservativeMesh(ConservativeProblemOf(p), MeshOptionsOf(p), x, depth));
    ASSERT_TRUE(scheme.Build(ConservativeProblemOf(p), x, depth, p.timeStep));
    std::vector<double> steady;
    ASSERT_TRUE(scheme.Steady({3.75, 1000.0, 100.0}, steady));
    const double oracle = scheme.Flows(steady, {3.75, 1000.0, 100.0}).floor * 86400.0;
    EXPECT_NEAR(periodic.floorHeat, oracle, 1e-5 * std::fabs(oracle));
}

} // namespace
