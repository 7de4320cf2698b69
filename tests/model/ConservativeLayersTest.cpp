// Soil layers and an insulated floor in the conservative scheme, against the steady 1-D
// solutions (a series of resistances, linear in each layer), and the checks of the layers.
#include "model/ConservativeScheme.h"
#include "model/SoilParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

CSoilLayer Layer(float thickness, float conductivity, float density, float heatCapacity) {
    return {thickness, conductivity, density, heatCapacity};
}

// The parameters' layers and insulation, on a 1 m wide column 2 m deep under a floor that
// covers it, sides carrying no heat, bottom at the ground temperature: heat flows straight down.
CConservativeProblem FloorColumn(const CSoilParameters& parameters) {
    CConservativeProblem p = ConservativeProblemOf(parameters);
    p.lengthX = 1.0, p.lengthY = 2.0;
    p.floorX1 = 0.0, p.floorX2 = 1.0;
    p.walls = false;
    p.sourceX.clear();
    p.insulatedSides = true;
    return p;
}

struct LayeredCase {
    const char* name;
    std::vector<CSoilLayer> layers;
    float insulationThickness, insulationConductivity;
    CMeshOptions mesh;
};

class ConservativeLayered : public ::testing::TestWithParam<LayeredCase> {};

TEST_P(ConservativeLayered, SteadyColumnIsPiecewiseLinear) {
    const LayeredCase& c = GetParam();
    CSoilParameters parameters;
    parameters.scheme = int(CScheme::Conservative);
    parameters.layers = c.layers;
    parameters.floorH = 1.5f, parameters.roomTemperature = 20.0f, parameters.groundTemperature = 14.0f;
    parameters.floorInsulationThickness = c.insulationThickness;
    parameters.floorInsulationConductivity = c.insulationConductivity;
    const CConservativeProblem problem = FloorColumn(parameters);
    CMeshAxis x, depth;
    ASSERT_TRUE(BuildConservativeMesh(problem, c.mesh, x, depth));
    CConservativeScheme scheme;
    ASSERT_TRUE(scheme.Build(problem, x, depth, 3600.0));
    std::vector<double> field;
    ASSERT_TRUE(scheme.Steady(0.0, 0.0, field));

    // The layers as the decimals give them: thickness and λ of each, the last to 2 m; without
    // layers, the soil's λ throughout.
    const std::vector<CSoilLayer> layers = c.layers.empty() ? std::vector{Layer(0.0f, 0.33f, 0.0f, 0.0f)} : c.layers;
    std::vector<double> foot, lambda;
    double resistance = 1.0 / 1.5; // W/m²/K → m²K/W, the room's film
    if (c.insulationThickness > 0.0f)
        resistance += double(c.insulationThickness) / double(c.insulationConductivity);
    const double aboveSoil = resistance;
    double top = 0.0;
    for (size_t n = 0; n < layers.size(); ++n) {
        const double bottom = n + 1 == layers.size() ? 2.0 : top + double(layers[n].thickness);
        foot.push_back(bottom);
        lambda.push_back(double(layers[n].conductivity));
        resistance += (bottom - top) / lambda.back();
        top = bottom;
    }
    const double flux = (20.0 - 14.0) / resistance; // W/m², downward
    const auto exact = [&](double z) {
        double t = 20.0 - flux * aboveSoil, from = 0.0;
        for (size_t n = 0; n < foot.size(); ++n) {
            const double to = std::min(z, foot[n]);
            if (to > from)
                t -= flux * (to - from) / lambda[n];
            from = foot[n];
        }
        return t;
    };
    for (size_t i = 0; i < scheme.X().Cells(); ++i)
        for (size_t j = 0; j < scheme.Depth().Cells(); ++j)
            ASSERT_NEAR(field[scheme.Cell(i, j)], exact(scheme.Depth().Centre(j)), 1e-6)
                << "cell " << i << ", " << j << " at " << scheme.Depth().Centre(j) << " m";
    const CConservativeFlows flows = scheme.Flows(field, 0.0, 0.0);
    EXPECT_NEAR(flows.floor, flux * 1.0, 1e-12);
    EXPECT_NEAR(flows.bottom, -flux * 1.0, 1e-12);
}

const std::vector<CSoilLayer> kTwoLayers = {Layer(0.7f, 0.4f, 1500.0f, 835.0f), Layer(0.0f, 1.6f, 2000.0f, 900.0f)};

INSTANTIATE_TEST_SUITE_P(
    Cases, ConservativeLayered,
    ::testing::Values(
        LayeredCase{"TwoLayersGraded", kTwoLayers, 0.0f, 0.035f, GradedMesh(0.04, 0.3, 1.4)},
        LayeredCase{"TwoLayersUniform", kTwoLayers, 0.0f, 0.035f, UniformMesh(3, 23)},
        // A boundary between two cells of a graded run, a thin layer, and the last one's thickness
        // given (and not used).
        LayeredCase{"ThreeLayersThinMiddle",
                    {Layer(0.37f, 1.2f, 1800.0f, 900.0f), Layer(0.05f, 0.1f, 1200.0f, 1000.0f),
                     Layer(5.0f, 2.0f, 2100.0f, 850.0f)},
                    0.0f, 0.035f, GradedMesh(0.02, 0.5, 1.3)},
        // The insulated floor on one soil: 1 / (1/h + t/λ_ins + L/λ).
        LayeredCase{"InsulatedHomogeneous", {}, 0.08f, 0.035f, GradedMesh(0.04, 1.0, 1.4)},
        LayeredCase{"InsulatedTwoLayers", kTwoLayers, 0.05f, 0.04f, UniformMesh(2, 10)}),
    [](const auto& info) { return std::string(info.param.name); });

// Each cell stores its own layer's ρc: the heat of a uniform field is T Σ ρc t L.
TEST(ConservativeLayers, CellsStoreTheirLayersHeat) {
    CSoilParameters parameters;
    parameters.layers = {Layer(0.25f, 1.0f, 1000.0f, 1000.0f), Layer(1.125f, 1.0f, 2000.0f, 500.0f),
                         Layer(0.0f, 1.0f, 1500.0f, 800.0f)};
    CConservativeProblem problem = FloorColumn(parameters);
    problem.initialTemperature = 10.0;
    CMeshAxis x, depth;
    ASSERT_TRUE(BuildConservativeMesh(problem, GradedMesh(0.04, 0.25, 1.4), x, depth));
    CConservativeScheme scheme;
    ASSERT_TRUE(scheme.Build(problem, x, depth, 3600.0));
    const double exact = 10.0 * 1.0 * (1e6 * 0.25 + 1e6 * 1.125 + 1.2e6 * (2.0 - 1.375));
    EXPECT_NEAR(scheme.StoredHeat(), exact, 1e-9 * exact);
}

// Faces fall on every boundary between layers, on both kinds of mesh, beside the other anchors.
TEST(ConservativeLayers, MeshHasFacesOnLayerBoundaries) {
    CSoilParameters parameters;
    parameters.scheme = int(CScheme::Conservative);
    parameters.layers = {Layer(0.375f, 1.0f, 1500.0f, 835.0f), Layer(0.625f, 1.0f, 1500.0f, 835.0f),
                         Layer(2.875f, 1.0f, 1500.0f, 835.0f), Layer(0.0f, 1.0f, 1500.0f, 835.0f)};
    for (const bool graded : {true, false}) {
        SCOPED_TRACE(graded ? "graded" : "uniform");
        CSoilParameters p = parameters;
        p.meshKind = int(graded ? CMeshKind::Graded : CMeshKind::Uniform);
        p.columns = 40, p.rows = 30;
        CMeshAxis x, depth;
        ASSERT_TRUE(BuildConservativeMesh(ConservativeProblemOf(p), MeshOptionsOf(p), x, depth));
        // 0.375, then 1.0 (the walls' foot and the source row too), then 3.875.
        for (const double boundary : {0.375, 1.0, 3.875})
            EXPECT_GE(depth.FaceAt(boundary), 0) << boundary << " m";
    }
}

TEST(ConservativeLayers, BadLayersRefused) {
    const CSoilLayer good = Layer(0.5f, 1.2f, 1800.0f, 900.0f);
    const struct {
        const char* what;
        std::vector<CSoilLayer> layers;
        int scheme;
        const char* message; // a part of the first refusal
    } cases[] = {
        {"a layer without thickness", {Layer(0.0f, 1.2f, 1800.0f, 900.0f), good}, 1,
         "soil.layers, couche 1 : thickness (Épaisseur) = 0 : la valeur doit être supérieure à 0"},
        {"a negative conductivity", {good, Layer(0.0f, -1.0f, 1800.0f, 900.0f)}, 1,
         "couche 2 : conductivity (Conductivité thermique) = -1"},
        {"a density of zero", {good, Layer(1.0f, 1.2f, 0.0f, 900.0f), good}, 1, "couche 2 : density"},
        {"a heat capacity that is not a number", {good, Layer(1.0f, 1.2f, 1800.0f, NAN)}, 1,
         "couche 2 : heat_capacity (Capacité thermique massique) = nan : la valeur doit être un nombre fini"},
        {"the last layer's thickness negative", {good, Layer(-1.0f, 1.2f, 1800.0f, 900.0f)}, 1, "couche 2 : thickness"},
        {"layers to the bottom", {good, Layer(9.5f, 1.2f, 1800.0f, 900.0f), good}, 1,
         "couche 2 : thickness (Épaisseur) = 9.5 : les couches finissent à 10 m"},
        {"layers under the original scheme", {good, good}, 0, "soil.layers (Couches de sol) : les couches ne servent "
                                                              "qu'au schéma conservatif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSoilParameters p;
        p.scheme = c.scheme;
        p.layers = c.layers;
        const std::vector<CParameterProblem> problems = CheckParameters(p);
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems.front().key, "soil.layers");
        EXPECT_NE(problems.front().message.find(c.message), std::string::npos) << problems.front().message;
    }
    // The same layers within the domain run, and the soil.* keys may not be set beside them.
    CSoilParameters p;
    p.scheme = 1;
    p.layers = {good, Layer(9.4f, 1.2f, 1800.0f, 900.0f), good};
    EXPECT_TRUE(CheckParameters(p).empty());
    p.density = 2000.0f;
    const std::vector<CParameterProblem> problems = CheckParameters(p);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems.front().key, "soil.density");
}

} // namespace
