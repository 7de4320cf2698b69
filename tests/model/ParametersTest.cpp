#include "model/SoilParameters.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

// Every problem of parameters that should pass, each named.
void ExpectAccepted(const std::vector<CParameterProblem>& problems) {
    for (const auto& problem : problems)
        ADD_FAILURE() << "refused: " << problem.message;
}

// The derived values at the defaults are the original program's literals, to the bit.
TEST(SoilParameters, DefaultsDeriveTheBuiltInValues) {
    const CSoilParameters p;
    const CDerivedValues d = DeriveValues(p);
    EXPECT_EQ(d.dx, 0.10666667f);
    EXPECT_EQ(d.dy, 0.1f);
    EXPECT_EQ(d.dx2, 0.011377778f);
    EXPECT_EQ(d.dy2, 0.01f);
    EXPECT_EQ(d.diffusivity, 2.6347305e-7f);
    // 5/16 of 150 columns is 46.875 and 11/16 is 103.125; both lose their fraction.
    EXPECT_EQ(d.floorFirstColumn, 46);
    EXPECT_EQ(d.floorLastColumn, 103);
    // Rows count upwards from the bottom, so a depth of 1 m, 10 rows of 0.1 m, is row 100 - 10 =
    // 90.
    EXPECT_EQ(d.sourceRow, 90);
    EXPECT_EQ(d.wallRow, 90);
    EXPECT_EQ(d.sourceShare, 0.1f);
    // The points divide the unit width into one more gap than there are points: 1/11 for 10
    // points, 1/5 for 4.
    EXPECT_EQ(d.sourceSpacing, 0.09090909f);
    EXPECT_NEAR(StabilityNumber(p), 0.012, 0.0005);
    EXPECT_TRUE(CheckParameters(p).empty());
}

// Another grid and source: the values follow from the decimals, worked out by hand.
TEST(SoilParameters, AnotherGridDerivesItsOwnValues) {
    CSoilParameters p;
    p.columns = 200;
    p.rows = 50;
    p.sourcePoints = 4;
    p.wallDepth = 1.5f;
    const CDerivedValues d = DeriveValues(p);
    EXPECT_EQ(d.dx, 0.08f);
    EXPECT_EQ(d.dy, 0.2f);
    EXPECT_EQ(d.dx2, 0.0064f);
    EXPECT_EQ(d.dy2, 0.04f);
    EXPECT_EQ(d.floorFirstColumn, 62);  // 5/16 of 200 is 62.5
    EXPECT_EQ(d.floorLastColumn, 137);  // 11/16 of 200 is 137.5
    EXPECT_EQ(d.sourceRow, 45);         // 1 m is 5 rows of 0.2 m
    // Dropping the half row from the depth gives 50 - 7 = 43.
    EXPECT_EQ(d.wallRow, 43);           // 1.5 m is 7.5 rows
    EXPECT_EQ(d.sourceShare, 0.25f);
    EXPECT_EQ(d.sourceSpacing, 0.2f);
}

TEST(SoilParameters, EveryKeyIsFoundByBothNamesAndRoundTrips) {
    CSoilParameters p;
    for (const CParameterKey& key : ParameterKeys()) {
        ASSERT_EQ(FindParameterKey(key.key), &key);
        ASSERT_EQ(FindParameterKey(key.keyword), &key);
        std::string error;
        if (key.type == CParameterType::Choice) {
            ASSERT_TRUE(SetParameterWord(p, key, key.words.back().word, &error)) << key.key;
            EXPECT_STREQ(ParameterWord(p, key).word, key.words.back().word);
            continue;
        }
        ASSERT_TRUE(SetParameterValue(p, key, ParameterValue(p, key) + 1.0, &error)) << key.key;
    }
    EXPECT_EQ(p.columns, 151);
    EXPECT_TRUE(p.Conservative());
    EXPECT_EQ(p.conductivity, float(double(0.33f) + 1.0));
    EXPECT_EQ(FindParameterKey("soil.colour"), nullptr);
}

TEST(SoilParameters, ValuesOfTheWrongKindAreRefused) {
    CSoilParameters p;
    std::string error;
    EXPECT_FALSE(SetParameterValue(p, *FindParameterKey("domain.columns"), 150.5, &error));
    EXPECT_NE(error.find("domain.columns"), std::string::npos);
    EXPECT_FALSE(SetParameterValue(p, *FindParameterKey("domain.rows"), 1e12, &error));
    EXPECT_FALSE(SetParameterValue(p, *FindParameterKey("soil.density"), 1e39, &error));
    // A choice takes one of its words, and no number.
    const CParameterKey& scheme = *FindParameterKey("run_scheme");
    EXPECT_FALSE(SetParameterValue(p, scheme, 1.0, &error));
    EXPECT_FALSE(SetParameterWord(p, scheme, "explicite", &error));
    EXPECT_NE(error.find("« original » ou « conservative »"), std::string::npos) << error;
    EXPECT_FALSE(SetParameterWord(p, *FindParameterKey("soil.density"), "original", &error));
    EXPECT_EQ(p, CSoilParameters{});
}

// Each rule broken once, and a valid edge of each; the message names the key at fault.
TEST(SoilParameters, ChecksNameTheParameterAtFault) {
    struct Case {
        const char* what;
        std::function<void(CSoilParameters&)> change;
        const char* key; // nullptr: valid
    };
    const Case cases[] = {
        {"infinite length", [](auto& p) { p.lengthX = INFINITY; }, "domain.length_x"},
        {"not a number", [](auto& p) { p.conductivity = NAN; }, "soil.conductivity"},
        {"zero density", [](auto& p) { p.density = 0.0f; }, "soil.density"},
        {"negative capacity", [](auto& p) { p.heatCapacity = -1.0f; }, "soil.heat_capacity"},
        {"zero wall h", [](auto& p) { p.wallH = 0.0f; }, "hypocaust.wall_h"},
        {"zero floor h", [](auto& p) { p.floorH = 0.0f; }, "floor.h"},
        {"zero threshold", [](auto& p) { p.convergence = 0.0f; }, "run.convergence"},
        {"no source point", [](auto& p) { p.sourcePoints = 0; }, "hypocaust.source_points"},
        {"first wall at the edge", [](auto& p) { p.wallX1 = 0.2f; }, "hypocaust.wall_x1"},
        {"second wall at the edge", [](auto& p) { p.wallX2 = 15.9f; }, "hypocaust.wall_x2"},
        {"walls swapped",
         [](auto& p) {
             p.wallX1 = 11.0f;
             p.wallX2 = 5.0f;
         },
         "hypocaust.wall_x2"},
        {"walls in one column", [](auto& p) { p.wallX2 = 5.01f; }, "hypocaust.wall_x2"},
        {"walls in next columns, no floor between them", [](auto& p) { p.wallX2 = 5.1f; }, "hypocaust.wall_x2"},
        {"first wall far beyond the domain", [](auto& p) { p.wallX1 = 1e30f; }, "hypocaust.wall_x1"},
        {"walls far apart on both sides",
         [](auto& p) {
             p.wallX1 = -3e38f;
             p.wallX2 = 3e38f;
         },
         "hypocaust.wall_x1"},
        {"source far below the domain", [](auto& p) { p.sourceDepth = 1e30f; }, "hypocaust.source_depth"},
        {"walls one column apart",
         [](auto& p) {
             p.wallX2 = 5.2f;
             p.sourcePoints = 1;
         },
         nullptr},
        {"source on the surface", [](auto& p) { p.sourceDepth = 0.0f; }, "hypocaust.source_depth"},
        {"unstable step", [](auto& p) { p.timeStep = 20'000.0f; }, "run.time_step"},
        // Fine rows alone make the scheme unstable: 250 s on 1000 rows gives 0.66.
        {"unstable on fine rows", [](auto& p) { p.rows = 1000; }, "run.time_step"},
        {"stable step",
         [](auto& p) {
             p.timeStep = 20'000.0f;
             p.conductivity = 0.01f;
             p.wallH = 0.05f; // within the softer soil's bound of the wall treatment
         },
         nullptr},
        // The mesh is the conservative scheme's; that scheme has no grid rules and no stability.
        {"mesh with the original scheme", [](auto& p) { p.meshMinCell = 0.01f; }, "mesh.min_cell"},
        {"uniform mesh with the original scheme", [](auto& p) { p.meshKind = 1; }, "mesh.kind"},
        {"conservative, any step and walls near the edge",
         [](auto& p) {
             p.scheme = 1;
             p.timeStep = 20'000.0f;
             p.wallX1 = 0.05f;
             p.sourcePoints = 4096;
         },
         nullptr},
        {"conservative, wall outside", [](auto& p) { p.scheme = 1, p.wallX2 = 16.0f; }, "hypocaust.wall_x2"},
        {"conservative, walls swapped", [](auto& p) { p.scheme = 1, p.wallX1 = 12.0f; }, "hypocaust.wall_x2"},
        {"conservative, source at the bottom", [](auto& p) { p.scheme = 1, p.sourceDepth = 10.0f; },
         "hypocaust.source_depth"},
        {"conservative, walls to the surface only", [](auto& p) { p.scheme = 1, p.wallDepth = 0.0f; },
         "hypocaust.wall_depth"},
        {"conservative, largest cell below the smallest",
         [](auto& p) { p.scheme = 1, p.meshMaxCell = 0.01f; }, "mesh.max_cell"},
        {"conservative, cells shrinking", [](auto& p) { p.scheme = 1, p.meshGrowth = 0.9f; }, "mesh.growth"},
        {"conservative, a mesh too fine to solve",
         [](auto& p) { p.scheme = 1, p.meshMinCell = 1e-4f, p.meshMaxCell = 1e-3f; }, "mesh.min_cell"},
        {"conservative, a uniform mesh too large",
         [](auto& p) { p.scheme = 1, p.meshKind = 1, p.columns = 4000, p.rows = 4000; }, "mesh.kind"},
        {"unknown scheme", [](auto& p) { p.scheme = 2; }, "run.scheme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSoilParameters p;
        c.change(p);
        const auto problems = CheckParameters(p);
        if (c.key == nullptr) {
            ExpectAccepted(problems);
            continue;
        }
        EXPECT_FALSE(problems.empty());
        if (problems.empty())
            continue;
        EXPECT_EQ(problems.front().key, c.key) << problems.front().message;
        EXPECT_NE(problems.front().message.find(c.key), std::string::npos);
    }
}

// Each rule at its bound, on the default grid unless the case says otherwise: the value just
// inside keeps every rule, the value just outside is refused, first, under the rule's key.
TEST(SoilParameters, EachRuleAtItsBound) {
    const auto conservative = [](CSoilParameters& p) { p.scheme = 1; };
    const struct {
        const char* rule;
        const char* key; // the value varied
        double inside, outside;
        std::function<void(CSoilParameters&)> setup = {};
        const char* refused = nullptr; // the key refused, when it is not the one varied
    } cases[] = {
        {"a finite value", "run.convergence", FLT_MAX, INFINITY},
        {"a positive value", "floor.h", FLT_TRUE_MIN, 0.0},
        {"above absolute zero", "ground.temperature", -273.15f, std::nextafter(-273.15f, -INFINITY)},
        {"below 10000 °C", "floor.room_temperature", 10000.0f, std::nextafter(10000.0f, INFINITY)},
        {"at least 8 columns", "domain.columns", 8, 7,
         [](auto& p) { p.wallX1 = 6.0f, p.wallX2 = 10.0f, p.sourcePoints = 1, p.timeStep = 1.0f; }},
        {"at most 4096 columns", "domain.columns", 4096, 4097, [](auto& p) { p.timeStep = 1.0f; }},
        {"at least 8 rows", "domain.rows", 8, 7, [](auto& p) { p.wallDepth = 5.0f, p.sourceDepth = 5.0f; }},
        {"at most 4096 rows", "domain.rows", 4096, 4097, [](auto& p) { p.timeStep = 1.0f; }},
        {"a source point at least", "hypocaust.source_points", 1, 0},
        {"at most 4096 source points", "hypocaust.source_points", 4096, 4097, conservative},
        {"a known scheme", "run.scheme", 1, 2},
        {"no mesh setting with the original scheme", "mesh.min_cell", 0.04f, std::nextafter(0.04f, INFINITY)},
        {"a surface exchange not below 0", "ground.surface_h", 0.0f, -FLT_TRUE_MIN, conservative},
        {"an absorptance not below 0", "ground.solar_absorptance", 0.0f, -FLT_TRUE_MIN, conservative},
        {"an absorptance at most 1", "ground.solar_absorptance", 1.0f, std::nextafter(1.0f, INFINITY),
         [](auto& p) { p.scheme = 1, p.surfaceH = 5.0f; }},
        {"no surface exchange with the original scheme", "ground.surface_h", 0.0f, FLT_TRUE_MIN},
        {"no sun with the original scheme", "ground.solar_absorptance", 0.0f, FLT_TRUE_MIN},
        {"fixed sides with the original scheme", "domain.sides", 0, 1},
        {"a fixed bottom with the original scheme", "ground.bottom", 0, 2},
        {"no bottom flux with the original scheme", "ground.bottom_flux", 0.0f, -FLT_TRUE_MIN},
        // A wall on column i reads column i - 2, which must not be the fixed column 0 ...
        {"first wall on column 3", "hypocaust.wall_x1", 0.33f, 0.25f},
        // ... and column i + 1, which must not be the fixed column 149.
        {"second wall on column 147", "hypocaust.wall_x2", 15.74f, 15.84f},
        // The first wall is on column 46; one floor column must lie between the walls.
        {"a floor column between the walls", "hypocaust.wall_x2", 5.13f, 5.1f,
         [](auto& p) { p.sourcePoints = 1; }},
        // The wall foot on an interior row: off the surface row 99 and the fixed bottom row 0.
        {"wall foot below the surface row", "hypocaust.wall_depth", 0.21f, 0.19f},
        {"wall foot above the bottom row", "hypocaust.wall_depth", 9.9f, 10.0f},
        // The source cell's neighbours, one row up and down, must stay off rows 99 and 0.
        {"source on row 97", "hypocaust.source_depth", 0.3f, 0.25f},
        {"source on row 2", "hypocaust.source_depth", 9.85f, 9.95f},
        // h dx <= λ: 0.33 / (16 / 150) = 3.09375.
        {"a wall treatment that lets heat through", "hypocaust.wall_h", 3.0937f, 3.0938f},
        {"a step of a second", "run.time_step", 1.0f, std::nextafter(1.0f, 0.0f)},
        // 0.5 / (a (150² / 16² + 100² / 10²)) = 10100.17 s, with a = 0.33 / (1500 · 835).
        {"a stable step", "run.time_step", 10100.0f, 10101.0f},
        {"conservative, first wall inside", "hypocaust.wall_x1", 0.05f, 0.0f, conservative},
        {"conservative, second wall inside", "hypocaust.wall_x2", 15.95f, 16.0f, conservative},
        {"conservative, walls left to right", "hypocaust.wall_x1", 10.9f, 11.0f, conservative,
         "hypocaust.wall_x2"},
        {"conservative, wall foot below the surface", "hypocaust.wall_depth", 0.05f, 0.0f, conservative},
        {"conservative, wall foot above the bottom", "hypocaust.wall_depth", 9.95f, 10.0f, conservative},
        {"conservative, source below the surface", "hypocaust.source_depth", 0.05f, 0.0f, conservative},
        {"conservative, source above the bottom", "hypocaust.source_depth", 9.95f, 10.0f, conservative},
        {"no floor insulation with the original scheme", "floor.insulation_thickness", 0.0f, 0.05f},
        {"conservative, floor insulation not negative", "floor.insulation_thickness", 0.0f,
         -FLT_TRUE_MIN, conservative},
        {"conservative, insulation conducting", "floor.insulation_conductivity", FLT_TRUE_MIN, 0.0f, conservative},
        {"conservative, sun on a surface that exchanges with the air", "ground.surface_h", FLT_TRUE_MIN, 0.0f,
         [](auto& p) { p.scheme = 1, p.solarAbsorptance = 0.7f; }, "ground.solar_absorptance"},
        {"conservative, a flux through a bottom that takes one", "ground.bottom", 2, 1,
         [](auto& p) { p.scheme = 1, p.bottomFlux = 0.06f; }, "ground.bottom_flux"},
        {"conservative, largest cell not below the smallest", "mesh.max_cell", 0.04f,
         std::nextafter(0.04f, 0.0f), conservative},
        {"conservative, cells not shrinking", "mesh.growth", 1.0f, std::nextafter(1.0f, 0.0f), conservative},
        {"conservative, growth at most 3", "mesh.growth", 3.0f, std::nextafter(3.0f, INFINITY), conservative},
        {"conservative, a uniform mesh of 250 000 cells", "domain.rows", 500, 501,
         [](auto& p) { p.scheme = 1, p.meshKind = 1, p.columns = 500; }, "mesh.kind"},
    };
    const auto set = [](CSoilParameters& p, const char* name, double value) {
        const CParameterKey& key = *FindParameterKey(name);
        if (key.type == CParameterType::Real)
            p.*key.real = float(value);
        else
            p.*key.integer = int(value);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        CSoilParameters p;
        if (c.setup)
            c.setup(p);
        set(p, c.key, c.inside);
        ExpectAccepted(CheckParameters(p));
        set(p, c.key, c.outside);
        const auto problems = CheckParameters(p);
        if (problems.empty()) {
            ADD_FAILURE() << "outside: accepted";
            continue;
        }
        EXPECT_EQ(problems.front().key, c.refused != nullptr ? c.refused : c.key) << problems.front().message;
    }
}

// Source cells must not touch nor share a neighbour. Between walls at 5 and 11 m, point n of N
// sits at 5 + 6 n / (N + 1) m, in column trunc(x · columns / 16); the counts were worked out by
// hand from that: the most that fit leave three columns or more between distinct cells. The
// refusal names that count, and the count it names passes.
TEST(SoilParameters, SourceCellsApart) {
    const struct {
        const char* what;
        int columns, points;
        int fits; // 0: accepted
    } cases[] = {
        {"the default ten points", 150, 10, 0},
        {"18 points on 150 columns", 150, 18, 0},
        {"19 points on 150 columns: cells two columns apart", 150, 19, 18},
        {"30 points: cells one and two columns apart", 150, 30, 18},
        {"100 points: cells side by side", 150, 100, 18},
        {"4096 points", 150, 4096, 18},
        {"6 points on 60 columns", 60, 6, 0},
        {"7 points on 60 columns", 60, 7, 6},
        {"4 points on 40 columns, three columns apart", 40, 4, 0},
        {"5 points on 40 columns, columns 15 17 20 22 25", 40, 5, 4},
        {"2 points on 30 columns", 30, 2, 0},
        {"3 points on 30 columns", 30, 3, 2},
        {"74 points on 600 columns", 600, 74, 0},
        {"75 points on 600 columns", 600, 75, 74},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSoilParameters p;
        p.columns = c.columns;
        p.sourcePoints = c.points;
        const auto problems = CheckParameters(p);
        if (c.fits == 0) {
            ExpectAccepted(problems);
            continue;
        }
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].key, "hypocaust.source_points");
        const std::string named = "sur cette grille est " + std::to_string(c.fits);
        EXPECT_EQ(problems[0].message.substr(problems[0].message.size() - named.size()), named) << problems[0].message;
        p.sourcePoints = c.fits;
        EXPECT_TRUE(CheckParameters(p).empty());
    }
    // Points that fall in one cell are summed by the step: walls on columns 46 and 48, three
    // points in column 47.
    CSoilParameters oneCell;
    oneCell.wallX2 = 5.13f;
    oneCell.sourcePoints = 3;
    EXPECT_TRUE(CheckParameters(oneCell).empty());
}

// The number dt a (1/dx² + 1/dy²) from the decimals: a = 0.33 / (1500 · 835), dx = 16 / columns,
// dy = 10 / rows.
double StabilityFromDecimals(double timeStep, int columns, int rows) {
    const double a = 0.33 / (1500.0 * 835.0);
    return timeStep * a * (columns * columns / 256.0 + rows * rows / 100.0);
}

TEST(SoilParameters, StabilityNumberOfEachGrid) {
    const struct {
        int columns, rows;
        float timeStep;
    } cases[] = {{150, 100, 250.0f}, {150, 400, 250.0f}, {600, 100, 250.0f}, {40, 300, 1000.0f}};
    for (const auto& c : cases) {
        CSoilParameters p;
        p.columns = c.columns;
        p.rows = c.rows;
        p.timeStep = c.timeStep;
        const double expected = StabilityFromDecimals(c.timeStep, c.columns, c.rows);
        EXPECT_NEAR(StabilityNumber(p) / expected, 1.0, 1e-6) << c.columns << " x " << c.rows;
    }
}

// The step a refusal proposes is accepted as the message writes it, and is the largest: the next
// float is refused. On some grids the float of the exact limit is just above it.
TEST(SoilParameters, UnstableStepProposesTheLargestStableOne) {
    for (const int rows : {100, 120, 160, 400}) {
        SCOPED_TRACE(rows);
        CSoilParameters p;
        p.rows = rows;
        p.timeStep = 20'000.0f;
        const auto problems = CheckParameters(p);
        ASSERT_EQ(problems.size(), 1u);
        const std::string& message = problems[0].message;
        const std::string lead = "le plus grand pas stable est ";
        const size_t at = message.find(lead);
        ASSERT_NE(at, std::string::npos) << message;
        p.timeStep = std::strtof(message.c_str() + at + lead.size(), nullptr);
        EXPECT_NEAR(p.timeStep / (0.5 / StabilityFromDecimals(1.0, 150, rows)), 1.0, 1e-6);
        EXPECT_TRUE(CheckParameters(p).empty()) << p.timeStep;
        p.timeStep = std::nextafter(p.timeStep, INFINITY);
        EXPECT_FALSE(CheckParameters(p).empty()) << p.timeStep;
    }
}

// The original scheme's faults that the checks now refuse, with the bound that fits: a wall
// treatment that would mirror the field (h dx above λ; the value named passes, the next float
// does not), a step below a second.
TEST(SoilParameters, RefusesWhatTheSchemeCannotComputeAndNamesWhatFits) {
    const struct {
        const char* what;
        std::function<void(CSoilParameters&)> change;
        const char* key; // nullptr: valid
        const char* words;
    } cases[] = {
        {"wall h at lambda / dx", [](auto& p) { p.wallH = 3.09f; }, nullptr, ""},
        {"wall h above lambda / dx", [](auto& p) { p.wallH = 3.1f; }, "hypocaust.wall_h", "= 3.09"},
        {"a wall that should vanish", [](auto& p) { p.wallH = 1e6f; }, "hypocaust.wall_h", "refléterait"},
        {"a softer soil lowers the bound", [](auto& p) { p.conductivity = 0.1f; p.wallH = 1.0f; },
         "hypocaust.wall_h", "= 0.93"},
        {"a step of a second", [](auto& p) { p.timeStep = 1.0f; }, nullptr, ""},
        {"a step below a second", [](auto& p) { p.timeStep = 0.003f; }, "run.time_step", "au moins 1 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSoilParameters p;
        c.change(p);
        const auto problems = CheckParameters(p);
        if (c.key == nullptr) {
            ExpectAccepted(problems);
            continue;
        }
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].key, c.key);
        EXPECT_NE(problems[0].message.find(c.words), std::string::npos) << problems[0].message;
        if (std::string(c.key) == "hypocaust.wall_h") {
            const size_t bound = problems[0].message.find("λ / dx = ");
            ASSERT_NE(bound, std::string::npos);
            CSoilParameters fits = p;
            fits.wallH = std::stof(problems[0].message.substr(bound + std::strlen("λ / dx = ")));
            EXPECT_TRUE(CheckParameters(fits).empty()) << fits.wallH;
            fits.wallH = std::nextafter(fits.wallH, INFINITY);
            EXPECT_FALSE(CheckParameters(fits).empty()) << fits.wallH;
        }
    }
}

// The float clock must advance by the step up to the end row's hour: a step of half its
// resolution there or less rounds away.
TEST(SoilParameters, ClockCarriesTheStepToTheEndRow) {
    const struct {
        float step;
        double endHours;
        bool carried;
    } cases[] = {
        {250.0f, 24.0, true},
        {0.003f, 24.0, false},     // stops at 65 536 s, where the resolution is 2^-7 s
        {0.0039f, 24.0, false},    // half the resolution at 86 400 s, 2^-8 s, and below
        {0.004f, 24.0, true},
        {1.0f, 8760.0, false},     // a year: the resolution is 2 s, and 1 s a tie
        {1.5f, 8760.0, true},
        {250.0f, 100000.0, true},  // the resolution at the reader's last hour is 32 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " s to " << c.endHours << " h");
        const std::string problem = ClockProblem(c.step, c.endHours);
        EXPECT_EQ(problem.empty(), c.carried) << problem;
        if (!c.carried) {
            EXPECT_NE(problem.find("horloge"), std::string::npos);
        }
    }
}
