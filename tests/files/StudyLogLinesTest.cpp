#include "FilesFixture.h"

#include "files/LoggedModel.h"
#include "files/StudyLogLines.h"

#include <gtest/gtest.h>

#include <functional>

// Expected bytes are written out in Windows-1252: E9 é, E8 è, B0 °, B2 ², B3 ³.
TEST(StudyLogLines, OneLinePerChangedParameterTheHeaderDoesNotShow) {
    struct Case {
        const char* what;
        std::function<void(CSoilParameters&)> change;
        const char* lines;
    };
    // A hex escape swallows every hex digit after it, so literals are split where the next letter
    // is one: unsplit, \xE9 before "change" would read as \xE9c.
    const Case cases[] = {
        {"defaults", [](auto&) {}, ""},
        {"the header's own parameters", [](auto& p) {
             p.lengthX = 20.0f;
             p.conductivity = 1.2f;
             p.timeStep = 100.0f;
         }, ""},
        {"an integer", [](auto& p) { p.columns = 200; }, "Nombre de colonnes 200.000000\r\n"},
        {"a unit with a square",
         [](auto& p) { p.wallH = 0.25f; },
         "Coefficient d'\xE9" "change des murs (W/m\xB2/K) 0.250000\r\n"},
        {"a grave accent and a degree",
         [](auto& p) { p.roomTemperature = 18.5f; },
         "Temp\xE9rature de la pi\xE8" "ce (\xB0" "C) 18.500000\r\n"},
        {"no unit", [](auto& p) { p.convergence = 0.0005f; }, "Seuil de convergence 0.000500\r\n"},
        {"several, in the key table's order",
         [](auto& p) {
             // Assigned first but expected last: the order of assignment must not show in the
             // output.
             p.groundTemperature = 12.0f;
             p.rows = 50;
             p.wallDepth = 1.5f;
         },
         "Nombre de lignes 50.000000\r\n"
         "Profondeur des murs (m) 1.500000\r\n"
         "Temp\xE9rature du sol profond (\xB0" "C) 12.000000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh defaults for each case, so changes don't add up.
        CSoilParameters p;
        c.change(p);
        EXPECT_EQ(StudyLogLines(p), c.lines);
    }
}

// The lines follow "Pas d'espace" and come before the schedule; the nine lines show the study.
TEST(StudyLogLines, FollowTheSpacingLineOfTheHeader) {
    CTempDir dir;
    CLoggedModel model;
    model.Log().SetFile(dir.Path("run.log"));
    CSoilParameters p;
    p.columns = 75;
    p.floorH = 2.0f;
    p.lengthX = 8.0f;
    p.wallX1 = 2.5f;
    p.wallX2 = 5.5f;
    p.sourcePoints = 8; // the most that fit, three columns apart
    ASSERT_TRUE(model.SetParameters(p));
    model.AddScheduleRow(24.0f, 999.0f, 999.0f);
    model.Initialize();
    const std::string log = ReadBytes(model.Log().Path()).value_or("");
    EXPECT_EQ(log.substr(0, log.find("A partir de")),
              "Dimension domaine : x 8.000000 y 10.000000\r\n"
              "Profondeur hypocauste 1.000000\r\n"
              "Position isolants verticaux 2.500000 5.500000\r\n"
              "Masse volumique (kg/m3) 1500.000000\r\n"
              "Capacit\xE9 thermique massique (J/kg/\xB0) 835.000000\r\n"
              "Conductivit\xE9 thermique (W/m/\xB0) 0.330000\r\n"
              "Coefficient de diffusivit\xE9 thermique (m\xB2/s) 2.634731e-007\r\n"
              "Pas de temps (s) 250.000000\r\n"
              "Pas d'espace x 0.106667 y 0.100000\r\n"
              "Nombre de colonnes 75.000000\r\n"
              "Nombre de points de la source 8.000000\r\n"
              "Coefficient d'\xE9" "change du plancher (W/m\xB2/K) 2.000000\r\n");
}

// The conservative scheme's header gives the step it takes and its own mesh, not the original's
// grid. A uniform mesh of 10 x 8 cells with faces on the walls (x = 5, 11) and at 2 m (the walls'
// foot and the source): 3, 4 and 3 columns (5/3 and 1.5 m), 2 and 6 rows (1 and 8/6 m).
TEST(StudyLogLines, ConservativeHeaderShowsItsStepAndMesh) {
    CTempDir dir;
    CLoggedModel model;
    model.Log().SetFile(dir.Path("run.log"));
    CSoilParameters p;
    p.scheme = int(CScheme::Conservative);
    p.meshKind = int(CMeshKind::Uniform);
    p.columns = 10;
    p.rows = 8;
    p.wallDepth = 2.0f;
    p.sourceDepth = 2.0f;
    p.sourcePoints = 1;
    ASSERT_TRUE(model.SetParameters(p));
    model.AddScheduleRow(0.0f, 100.0f, 5.0f);
    model.AddScheduleRow(24.0f, 999.0f, 999.0f);
    model.Initialize();
    const std::string log = ReadBytes(model.Log().Path()).value_or("");
    EXPECT_NE(log.find("Pas de temps (s) 1800.000000\r\n"
                       "Pas d'espace x 1.500000 \xE0 1.666667 y 1.000000 \xE0 1.333333 (10 \xD7 8 = 80 mailles)\r\n"),
              std::string::npos)
        << log;
}
