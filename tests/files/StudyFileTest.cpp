#include "FilesFixture.h"

#include "files/StudyFile.h"

#include <gtest/gtest.h>

#include <cctype>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// A file's bytes and what reading it over the defaults gives: the verdict, the line the message
// names (0: none) and a piece of the message.
struct ReadCase {
    const char* name;
    std::string bytes;
    CStudyRead result;
    int line;
    const char* message;
};
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

const ReadCase kReadCases[] = {
    // Any other file: opened by the window as a plain document.
    {"EmptyFile", "", CStudyRead::NotAStudy, 0, "aucune des tables"},
    {"ScheduleText", "0,2000,-5\n24,999,999\n", CStudyRead::NotAStudy, 1, "syntaxe TOML incorrecte"},
    {"TomlOfAnotherProgram", "[server]\nport = 80\n", CStudyRead::NotAStudy, 0, "aucune des tables"},
    {"KeysWithoutTables", "columns = 150\n", CStudyRead::NotAStudy, 0, "aucune des tables"},
    {"BinaryBytes", "\x89PNG\r\n\x1a\n\0\0"s, CStudyRead::NotAStudy, 1, "syntaxe TOML"},
    {"Megabytes", std::string(1024 * 1024 + 1, '#'), CStudyRead::NotAStudy, 0, "octets"},
    // Studies with a fault.
    {"BrokenLineInAStudy", "[soil]\nconductivity = = 1\n", CStudyRead::Failed, 2, "syntaxe TOML"},
    {"BrokenStudyTableHeader", "# x\n [ hypocaust ] \nwall_x1 = 5,0\n", CStudyRead::Failed, 3,
     "syntaxe TOML"},
    {"DuplicateKey", "[soil]\ndensity = 1\ndensity = 2\n", CStudyRead::Failed, 3, "syntaxe TOML"},
    {"UnknownKey", "[soil]\ndensity = 1500\nporosity = 0.3\n", CStudyRead::Failed, 3,
     "clé inconnue « soil.porosity »"},
    {"UnknownTable", "[soil]\n\n[garden]\nx = 1\n", CStudyRead::Failed, 3, "table inconnue [garden]"},
    {"UnknownRootKey", "title = \"x\"\n[soil]\n", CStudyRead::Failed, 1, "clé inconnue « title »"},
    {"KeywordInsteadOfKey", "[soil]\nsoil_density = 1500\n", CStudyRead::Failed, 2,
     "clé inconnue « soil.soil_density »"},
    {"SubTable", "[soil.layer]\ndensity = 1\n", CStudyRead::Failed, 1, "clé inconnue « soil.layer »"},
    {"IntegerKeyGivenAFraction", "[domain]\ncolumns = 1.5\n", CStudyRead::Failed, 2,
     "domain.columns (Nombre de colonnes) = 1.5 : un nombre entier est attendu"},
    {"IntegerKeyBeyondInt", "[domain]\nrows = 3000000000\n", CStudyRead::Failed, 2,
     "un nombre entier est attendu"},
    {"RealKeyGivenAString", "[run]\ntime_step = \"250\"\n", CStudyRead::Failed, 2,
     "run.time_step (Pas de temps) : un nombre est attendu"},
    {"RealKeyGivenABoolean", "[floor]\nh = true\n", CStudyRead::Failed, 2, "un nombre est attendu"},
    {"RealKeyGivenAnArray", "[floor]\nh = [1.0]\n", CStudyRead::Failed, 2, "un nombre est attendu"},
    {"RealBeyondFloat", "[soil]\ndensity = 1e39\n", CStudyRead::Failed, 2, "virgule flottante"},
    {"ChoiceGivenANumber", "[run]\nscheme = 1\n", CStudyRead::Failed, 2,
     "run.scheme (Schéma numérique) : un mot entre guillemets est attendu, « original » ou « conservative »"},
    {"ChoiceGivenAnUnknownWord", "[mesh]\nkind = \"fine\"\n", CStudyRead::Failed, 2,
     "« fine » n'est pas un des mots attendus : « graded » ou « uniform »"},
    {"SchedulePathNotAString", "[schedule]\npath = 3\n", CStudyRead::Failed, 2, "un chemin entre guillemets"},
    {"UnknownScheduleKey", "[schedule]\nfile = \"a\"\n", CStudyRead::Failed, 2,
     "clé inconnue « schedule.file »"},
    {"InvalidUtf8", "[schedule]\npath = \"\xff\"\n", CStudyRead::Failed, 2, "syntaxe TOML"},
    // Outside strings and comments TOML is ASCII: anything else is refused before the parser,
    // which mishandles some of it.
    {"AccentedKey", "[soil]\ntempérature = 14\n", CStudyRead::Failed, 2, "caractère non ASCII"},
    {"NoBreakSpaceBeforeEquals", "[soil]\ndensity\u00a0= 1\n", CStudyRead::Failed, 2, "caractère non ASCII"},
    {"AccentAfterLineEndingBackslash", "[schedule]\npath = \"\"\"\\\n  été.txt\"\"\"\n", CStudyRead::Failed,
     3, "caractère non ASCII"},
    {"AccentRightAfterABackslashInAMultiLineString", "[schedule]\npath = \"\"\"\\été.txt\"\"\"\n",
     CStudyRead::Failed, 2, "caractère non ASCII"},
    {"AccentAfterABackslashAndBlanksInAMultiLineString", "[schedule]\npath = \"\"\"a\\ \t\u00e9\"\"\"\n",
     CStudyRead::Failed, 2, "caractère non ASCII"},
    // Quotes that the parser reads inside a malformed word open no string: the accent after
    // them is refused (the parser would reach an unreachable point reading it).
    {"AccentAfterQuotesInAMalformedValue", "a = ++++'''a'a/E\u00baE+\n", CStudyRead::NotAStudy, 1,
     "caractère non ASCII"},
    // Three quotes in a table header open a multi-line string, which the parser reads before it
    // refuses it as a key: an accent is read there as in any string, and one behind a backslash
    // is refused first.
    {"ThreeQuotesInAHeaderOpenAString", "[soil]\ndensity = 1\n['''s\xef\xbb\x9b/" + std::string(1, '\0') + "x = 1\n",
     CStudyRead::Failed, 3, "control characters other than TAB"},
    {"AccentAfterABackslashInAHeadersThreeQuotes", "[soil]\ndensity = 1\n[\"\"\"a\\\u00e9\"\"\"]\n", CStudyRead::Failed,
     3, "caractère non ASCII"},
    {"MultiLineStringsInAnArrayOverLines", "[schedule]\npath = '''été.txt'''\nx = [\n  '''é''',\n  [\"\"\"é\"\"\"],\n]\n",
     CStudyRead::Failed, 3, "clé inconnue « schedule.x »"},
    // After a malformed value the parser reads the rest of the line as one word: a quote there
    // opens no string, and the accent after it is refused.
    {"AccentAfterQuotesBehindAMalformedNumber", "[soil]\ndensity = 18550-0*[\"h\u00e9\"\n", CStudyRead::Failed, 2,
     "caractère non ASCII"},
    {"AccentAfterQuotesBehindASecondEquals", "[run]\nconvergence = 0e-0a=\"5\u00e9\"\n", CStudyRead::Failed, 2,
     "caractère non ASCII"},
    {"AccentAfterQuotesBehindASecondEqualsInAnInlineTable", "[run]\nx = {a=0oe-0a=\"5\u00e9\"}\n", CStudyRead::Failed, 2,
     "caractère non ASCII"},
    {"KeysOfAnInlineTableInAnArray", "[run]\nx = [{a = 1, b= 'é'}, {c=2}]\n", CStudyRead::Failed, 2,
     "clé inconnue « run.x »"},
    {"AccentAfterQuotesBehindAControlByte", "a = ++\x01N'{'+\u00e9'\n", CStudyRead::NotAStudy, 1, "caractère non ASCII"},
    // Well-formed values of every kind before a string keep it a string.
    {"ValuesOfEveryKindBeforeAString",
     "[schedule] # é\nx = [1, -2.5e3, +inf, nan, 0x1F, true, 1979-05-27T07:32:00Z, [], { a = 1, b = 'é' }, ]\n"
     "path = 'été.txt' # é\n",
     CStudyRead::Failed, 2, "clé inconnue « schedule.x »"},
    {"AccentsInCommentsAndStrings", "# étude d'été\n[schedule] # °C\npath = 'été.txt' # é\n",
     CStudyRead::Study, 0, ""},
    {"LineEndingBackslashInAPath", "[schedule]\npath = \"\"\"\\\n  \\\n  hiver.txt\"\"\"\n",
     CStudyRead::Study, 0, ""},
    // Values the checks before a run refuse are still read: the reader only reads.
    {"ZeroConductivityIsRead", "[soil]\nconductivity = 0\n", CStudyRead::Study, 0, ""},
};

class StudyRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StudyRead, VerdictLineAndMessage) {
    const ReadCase& c = GetParam();
    CTempDir dir;
    const std::string path = dir.Path("study.toml");
    WriteBytes(path, c.bytes);
    CStudy study;
    study.parameters.lengthX = 20.0f;
    study.schedulePath = "/before";
    const CStudy before = study;
    std::string error;
    EXPECT_EQ(ReadStudyFile(path, study, error), c.result);
    if (c.result != CStudyRead::Study) {
        EXPECT_EQ(study.parameters, before.parameters);
        EXPECT_EQ(study.schedulePath, before.schedulePath);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.rfind(path, 0), 0u) << error;
    }
    if (c.line > 0)
        EXPECT_NE(error.find(", ligne " + std::to_string(c.line) + " : "), std::string::npos) << error;
    else
        EXPECT_EQ(error.find(", ligne "), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, StudyRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StudyRead, FilesThatCannotBeOpenedFail) {
    CTempDir dir;
    for (const std::string& path : {dir.Path("missing.toml"), dir.Root().string()}) {
        CStudy study;
        std::string error;
        EXPECT_EQ(ReadStudyFile(path, study, error), CStudyRead::Failed) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(study.parameters, CSoilParameters{});
    }
}

// A study may set a few keys: the others keep the values it is read over. Integers are taken by
// real keys; a relative schedule path is the study's directory's.
TEST(StudyRead, PartialStudyOverGivenValues) {
    CTempDir dir;
    const std::string path = dir.Path("clay.toml");
    WriteBytes(path, "[soil]\nconductivity = 1.2 # clay\ndensity = 1800\n\n[domain]\ncolumns = 60\n"
                     "[schedule]\npath = \"schedules/../winter.txt\"\n");
    CStudy study;
    study.parameters.wallX2 = 12.0f;
    std::string error;
    ASSERT_EQ(ReadStudyFile(path, study, error), CStudyRead::Study) << error;
    CSoilParameters expected;
    expected.wallX2 = 12.0f;
    expected.conductivity = 1.2f;
    expected.density = 1800.0f;
    expected.columns = 60;
    EXPECT_EQ(study.parameters, expected);
    EXPECT_EQ(study.schedulePath, dir.Path("winter.txt"));
}

// Every key at a value other than its default, values whose shortest text is long or in
// exponent form among them, comes back bit for bit, and the schedule's path with it.
TEST(StudyWrite, RoundTripOfEveryKey) {
    CStudy study;
    int n = 0;
    for (const CParameterKey& key : ParameterKeys()) {
        ++n;
        if (key.type == CParameterType::Choice)
            study.parameters.*key.integer = int(key.words.size()) - 1;
        else if (key.type == CParameterType::Integer)
            study.parameters.*key.integer = 1000 + n;
        else
            study.parameters.*key.real =
                float(ParameterValue(study.parameters, key)) * (1.0f + 1.0f / 3.0f) + 1e-7f * n;
    }
    study.parameters.convergence = 1e-30f;
    study.parameters.roomTemperature = -3.0f;
    study.parameters.groundTemperature = 1e20f;
    study.schedulePath = "/data/é t\"u\\de\t/hiver.txt";
    ASSERT_NE(study.parameters, CSoilParameters{});

    CTempDir dir;
    const std::string path = dir.Path("study.toml");
    std::string error;
    ASSERT_TRUE(WriteStudyFile(path, study, error)) << error;
    CStudy read;
    ASSERT_EQ(ReadStudyFile(path, read, error), CStudyRead::Study) << error << "\n" << *ReadBytes(path);
    for (const CParameterKey& key : ParameterKeys())
        EXPECT_EQ(ParameterValue(read.parameters, key), ParameterValue(study.parameters, key)) << key.key;
    EXPECT_EQ(read.schedulePath, study.schedulePath);
}

// A schedule beside the study, or below it, is written relative to the study's folder, so that
// the folder can move; one elsewhere keeps its full path.
TEST(StudyWrite, ScheduleInTheStudysFolderIsWrittenRelative) {
    CTempDir dir;
    const std::string path = dir.Path("study.toml");
    const struct {
        std::string schedule;
        std::string written;
    } cases[] = {
        {dir.Path("hiver.txt"), "path = \"hiver.txt\""},
        {dir.Path("programmes/hiver.txt"), "path = \"programmes/hiver.txt\""},
        {dir.Root().parent_path().string() + "/hiver.txt",
         "path = \"" + dir.Root().parent_path().string() + "/hiver.txt\""},
    };
    for (const auto& c : cases) {
        CStudy study;
        study.schedulePath = c.schedule;
        std::string error;
        ASSERT_TRUE(WriteStudyFile(path, study, error)) << error;
        EXPECT_NE(ReadBytes(path)->find(c.written + " #"), std::string::npos) << *ReadBytes(path);
        CStudy read;
        ASSERT_EQ(ReadStudyFile(path, read, error), CStudyRead::Study) << error;
        EXPECT_EQ(read.schedulePath, c.schedule);
    }
}

// The defaults are written as a person would type them, each with its label and unit.
TEST(StudyWrite, DefaultsReadAsTyped) {
    CStudy study;
    std::string error;
    const std::string text = FormatStudy(study, error);
    for (const char* line :
         {"\n[domain]\nlength_x = 16.0 # Largeur du domaine (m)\n", "\ncolumns = 150 # Nombre de colonnes\n",
          "\n[soil]\nconductivity = 0.33 # Conductivité thermique (W/m/K)\n", "\nconvergence = 0.001 # ",
          "\n[ground]\ntemperature = 14.0 # "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("[schedule]"), std::string::npos) << "no schedule, no table";
}

TEST(StudyWrite, PathThatIsNotUtf8IsRefused) {
    CTempDir dir;
    CStudy study;
    study.schedulePath = "/data/\xe9t\xe9.txt";
    std::string error;
    EXPECT_FALSE(WriteStudyFile(dir.Path("study.toml"), study, error));
    EXPECT_EQ(error.rfind("Impossible d'écrire l'étude : " + dir.Path("study.toml") + " (", 0), 0u) << error;
    EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir.Path("study.toml")));
}

// A study that cannot be written leaves what was there.
TEST(StudyWrite, FailureNamesThePathAndKeepsTheTarget) {
    CTempDir dir;
    const std::string folder = dir.Path("folder");
    fs::create_directory(folder);
    for (const std::string& path : {folder, dir.Path("no/such/folder/study.toml")}) {
        std::string error;
        EXPECT_FALSE(WriteStudyFile(path, CStudy{}, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find("l'étude"), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
}

// One KEY=VALUE, as the batch tool's --set gives it.
struct SettingCase {
    const char* setting;
    bool applied;
    const char* message; // a piece of the message when refused
};
void PrintTo(const SettingCase& c, std::ostream* out) {
    *out << '"' << c.setting << '"';
}

const SettingCase kSettingCases[] = {
    {"soil.conductivity=1.2", true, ""},
    {" soil_conductivity = 1.2 ", true, ""},
    {"domain.columns=60", true, ""},
    {"run.time_step=100", true, ""},
    {"soil.conductivity", false, "CLÉ=VALEUR"},
    {"soil.porosity=0.3", false, "clé inconnue « soil.porosity »"},
    {"schedule.path=x.txt", false, "clé inconnue « schedule.path »"},
    {"soil.conductivity=", false, "n'est pas un nombre"},
    {"soil.conductivity=1,2", false, "« 1,2 » n'est pas un nombre"},
    {"soil.conductivity=1.2 extra", false, "n'est pas un nombre"},
    {"soil.conductivity=\"1.2\"", false, "un nombre est attendu"},
    {"domain.columns=60.5", false, "un nombre entier est attendu"},
    {"soil.conductivity=é", false, "« é » n'est pas un nombre"},
    {"soil.density=1e39", false, "virgule flottante"},
    {"run.scheme=conservative", true, ""},
    {"run_scheme=\"conservative\"", true, ""},
    {"run.scheme=conservatif", false, "« original » ou « conservative »"},
    {"run.scheme=1", false, "n'est pas un des mots attendus"},
};

class ParameterSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ParameterSetting, AppliesOrExplains) {
    const SettingCase& c = GetParam();
    CSoilParameters parameters;
    std::string error;
    EXPECT_EQ(ApplyParameterSetting(parameters, c.setting, error), c.applied) << error;
    if (!c.applied) {
        EXPECT_EQ(parameters, CSoilParameters{});
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Each case named by its setting, its letters and digits kept (a test name allows no more).
INSTANTIATE_TEST_SUITE_P(Cases, ParameterSetting, ::testing::ValuesIn(kSettingCases), [](const auto& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char* c = info.param.setting; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

TEST(ParameterSetting, ValuesLandInTheirMembers) {
    CSoilParameters parameters;
    std::string error;
    ASSERT_TRUE(ApplyParameterSetting(parameters, "soil_conductivity=1.2", error));
    ASSERT_TRUE(ApplyParameterSetting(parameters, "domain.columns=60", error));
    ASSERT_TRUE(ApplyParameterSetting(parameters, "run.time_step=100", error));
    CSoilParameters expected;
    expected.conductivity = 1.2f;
    expected.columns = 60;
    expected.timeStep = 100.0f;
    EXPECT_EQ(parameters, expected);
}

} // namespace

// [weather]: a path taken from the study's folder, the heating season's two days, and the
// same keys through --set, quoted or not.
TEST(StudyWeather, ReadWriteAndSet) {
    CTempDir dir;
    const std::string path = dir.Path("study.toml");
    WriteBytes(path, "[weather]\npath = \"meteo/an.csv\"\nheating_from = \"10-15\"\nheating_to = \"4-15\"\n");
    CStudy study;
    std::string error;
    ASSERT_EQ(ReadStudyFile(path, study, error), CStudyRead::Study) << error;
    EXPECT_EQ(study.weather.path, dir.Path("meteo/an.csv"));
    EXPECT_EQ(study.weather.heatingFrom, (CMonthDay{10, 15}));
    EXPECT_EQ(study.weather.heatingTo, (CMonthDay{4, 15}));

    ASSERT_TRUE(WriteStudyFile(path, study, error)) << error;
    EXPECT_NE(ReadBytes(path)->find("[weather]\npath = \"meteo/an.csv\""), std::string::npos) << *ReadBytes(path);
    EXPECT_NE(ReadBytes(path)->find("heating_to = \"04-15\""), std::string::npos);
    CStudy read;
    ASSERT_EQ(ReadStudyFile(path, read, error), CStudyRead::Study) << error;
    EXPECT_EQ(read.weather, study.weather);

    const struct {
        const char* text;
        int line;
        const char* message;
    } faults[] = {
        {"[weather]\npath = \"a.csv\"\nheating_from = \"13-01\"\n", 3, "une date MM-JJ est attendue"},
        {"[weather]\nheating_to = 1015\n", 2, "une date entre guillemets"},
        {"[weather]\npath = 3\n", 2, "un chemin entre guillemets"},
        {"[weather]\nwind = \"x\"\n", 2, "cl\u00e9 inconnue \u00ab weather.wind \u00bb"},
    };
    for (const auto& fault : faults) {
        WriteBytes(path, fault.text);
        CStudy kept;
        EXPECT_EQ(ReadStudyFile(path, kept, error), CStudyRead::Failed) << fault.text;
        EXPECT_NE(error.find(", ligne " + std::to_string(fault.line) + " : "), std::string::npos) << error;
        EXPECT_NE(error.find(fault.message), std::string::npos) << error;
        EXPECT_EQ(kept.weather, CWeatherChoice{});
    }

    CStudy set;
    for (const char* setting : {"weather.heating_from=10-15", "weather.heating_to = \"04-15\"", "weather.path=x.epw",
                                "soil.conductivity=1.2"})
        EXPECT_TRUE(ApplyStudySetting(set, setting, error)) << setting << ": " << error;
    EXPECT_EQ(set.weather, (CWeatherChoice{"x.epw", CMonthDay{10, 15}, CMonthDay{4, 15}}));
    EXPECT_EQ(set.parameters.conductivity, 1.2f);
    for (const char* setting : {"weather.heating_to=12-32", "weather.scheme=x", "weather.path"}) {
        EXPECT_FALSE(ApplyStudySetting(set, setting, error)) << setting;
        EXPECT_EQ(set.weather.heatingTo, (CMonthDay{4, 15}));
    }
}
