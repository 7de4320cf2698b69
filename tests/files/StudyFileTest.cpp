/*
 * Checks that study files in TOML are read, refused and written as the program expects, and that
 * single KEY=VALUE settings follow similar rules. A table of file contents fixes the verdict, the
 * line and a piece of the message for each kind of fault. Other tests write a study and read it
 * back, which ties the writer to the reader. The rule kept throughout is that a refused file or
 * setting leaves the values it was to change as they were.
 */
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
    // Used as the test's name, so letters and digits only, and no name twice.
    const char* name;
    std::string bytes;
    CStudyRead result;
    // Counted from 1. A 0 also demands that the message names no line at all.
    int line;
    // Looked for only when the file is refused, so cases that read leave it empty.
    const char* message;
};
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

// A faulty file is Failed when it shows one of the study's own tables and NotAStudy when it shows
// none, even if the fault is the same: "[soil]\nconductivity = = 1" fails as a study, while the
// schedule text is merely some other file. The header is recognized in a file that does not parse,
// and with blanks inside its brackets. The megabyte case is a valid comment one byte longer than
// 1024 * 1024, so only its size can refuse it. For integers, 3000000000 exceeds the 2147483647 of
// a 32-bit int.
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
    // TOML is UTF-8: any other byte is refused before the parser, at its line.
    {"InvalidUtf8", "[schedule]\npath = \"\xff\"\n", CStudyRead::Failed, 2, "texte non UTF-8"},
    {"LoneContinuationByteInAComment", "[soil]\n\n# \x80\n", CStudyRead::Failed, 3, "texte non UTF-8"},
    {"OverlongSlash", "[soil]\n# \xC0\xAF\n", CStudyRead::Failed, 2, "texte non UTF-8"},
    {"Surrogate", "x = 1\n# \xED\xA0\x80\n", CStudyRead::NotAStudy, 2, "texte non UTF-8"},
    {"BeyondTheLastCodePoint", "[soil]\npath = '\xF4\x90\x80\x80'\n", CStudyRead::Failed, 2, "texte non UTF-8"},
    {"SequenceCutByTheEnd", "[soil]\n# \xE2\x82", CStudyRead::Failed, 2, "texte non UTF-8"},
    // Outside strings and comments TOML is ASCII: anything else is a fault of the file, on its
    // own line, and the message says which character.
    {"AccentedKey", "[soil]\ntempérature = 14\n", CStudyRead::Failed, 2, "caractère non ASCII"},
    {"NoBreakSpaceBeforeEquals", "[soil]\ndensity\u00a0= 1\n", CStudyRead::Failed, 2, "caractère non ASCII"},
    {"AccentedTableHeader", "[soil]\n[sól]\n", CStudyRead::Failed, 2, "caractère non ASCII"},
    {"AccentedBareValue", "[soil]\ndensity = 1500é\n", CStudyRead::Failed, 2, "syntaxe TOML"},
    // Quoted keys and headers are strings: they may hold any character, and a message shows it.
    {"AccentInAQuotedKey", "[soil]\n\"densité\" = 1\n", CStudyRead::Failed, 2, "clé inconnue « soil.densité »"},
    {"AccentInAQuotedHeader", "[soil]\n['été']\n", CStudyRead::Failed, 2, "table inconnue [été]"},
    {"AccentInAWeatherKey", "[weather]\n\"pâth\" = 'a'\n", CStudyRead::Failed, 2, "« weather.pâth »"},
    {"AccentInADate", "[weather]\nheating_from = '1O-1é'\n", CStudyRead::Failed, 2, "pas « 1O-1é »"},
    {"AccentRightAfterABackslashInAMultiLineString", "[schedule]\npath = \"\"\"\\été.txt\"\"\"\n",
     CStudyRead::Failed, 2, "caractère non ASCII"},
    {"AccentAfterABackslashAndBlanksInAMultiLineString", "[schedule]\npath = \"\"\"a\\ \t\u00e9\"\"\"\n",
     CStudyRead::Failed, 2, "caractère non ASCII"},
    // Inputs on which the parser, given the accents, reached an unreachable point: refused for
    // their first fault, before any accent.
    {"AccentAfterQuotesInAMalformedValue", "a = ++++'''a'a/E\u00baE+\n", CStudyRead::NotAStudy, 1,
     "syntaxe TOML incorrecte"},
    // Three quotes in a table header open a multi-line string, which the parser reads before it
    // refuses it as a key: an accent is read there as in any string, and one behind a backslash
    // is refused first.
    {"ThreeQuotesInAHeaderOpenAString", "[soil]\ndensity = 1\n['''s\xef\xbb\x9b/" + std::string(1, '\0') + "x = 1\n",
     CStudyRead::Failed, 3, "control characters other than TAB"},
    {"AccentAfterABackslashInAHeadersThreeQuotes", "[soil]\ndensity = 1\n[\"\"\"a\\\u00e9\"\"\"]\n", CStudyRead::Failed,
     3, "caractère non ASCII"},
    {"MultiLineStringsInAnArrayOverLines", "[schedule]\npath = '''été.txt'''\nx = [\n  '''é''',\n  [\"\"\"é\"\"\"],\n]\n",
     CStudyRead::Failed, 3, "clé inconnue « schedule.x »"},
    {"AccentAfterQuotesBehindAMalformedNumber", "[soil]\ndensity = 18550-0*[\"h\u00e9\"\n", CStudyRead::Failed, 2,
     "syntaxe TOML incorrecte"},
    {"AccentAfterQuotesBehindASecondEquals", "[run]\nconvergence = 0e-0a=\"5\u00e9\"\n", CStudyRead::Failed, 2,
     "syntaxe TOML incorrecte"},
    {"AccentAfterQuotesBehindASecondEqualsInAnInlineTable", "[run]\nx = {a=0oe-0a=\"5\u00e9\"}\n", CStudyRead::Failed, 2,
     "syntaxe TOML incorrecte"},
    {"KeysOfAnInlineTableInAnArray", "[run]\nx = [{a = 1, b= 'é'}, {c=2}]\n", CStudyRead::Failed, 2,
     "clé inconnue « run.x »"},
    {"AccentAfterQuotesBehindAControlByte", "a = ++\x01N'{'+\u00e9'\n", CStudyRead::NotAStudy, 1, "syntaxe TOML incorrecte"},
    // Well-formed values of every kind before a string keep it a string.
    {"ValuesOfEveryKindBeforeAString",
     "[schedule] # é\nx = [1, -2.5e3, +inf, nan, 0x1F, true, 1979-05-27T07:32:00Z, [], { a = 1, b = 'é' }, ]\n"
     "path = 'été.txt' # é\n",
     CStudyRead::Failed, 2, "clé inconnue « schedule.x »"},
    {"AccentsInCommentsAndStrings", "# étude d'été\n[schedule] # °C\npath = 'été.txt' # é\n",
     CStudyRead::Study, 0, ""},
    {"AccentAfterLineEndingBackslash", "[schedule]\npath = \"\"\"\\\n  été.txt\"\"\"\n", CStudyRead::Study, 0, ""},
    {"ByteOrderMark", "\xEF\xBB\xBF[soil]\ndensity = 1\n", CStudyRead::Study, 0, ""},
    {"LineEndingBackslashInAPath", "[schedule]\npath = \"\"\"\\\n  \\\n  hiver.txt\"\"\"\n",
     CStudyRead::Study, 0, ""},
    // Soil layers: an array of tables, each with its values, the last one's thickness optional.
    {"LayersAsTables", "[[soil.layers]]\nthickness = 0.5\nconductivity = 1.2\ndensity = 1800\nheat_capacity = 900\n"
     "[[soil.layers]]\nconductivity = 2\ndensity = 2000\nheat_capacity = 1000\n", CStudyRead::Study, 0, ""},
    {"LayersInline", "[soil]\nlayers = [{conductivity = 1, density = 2, heat_capacity = 3}]\n", CStudyRead::Study, 0, ""},
    {"LayerUnknownKey", "[[soil.layers]]\nthickness = 1\nporosity = 0.3\n", CStudyRead::Failed, 3,
     "soil.layers, couche 1 : clé inconnue « porosity »"},
    {"LayerValueMissing", "[[soil.layers]]\nconductivity = 1\ndensity = 1\n", CStudyRead::Failed, 1,
     "soil.layers, couche 1 : heat_capacity (Capacité thermique massique) manque"},
    {"LayerAboveTheLastWithoutThickness",
     "[[soil.layers]]\nconductivity = 1\ndensity = 1\nheat_capacity = 1\n[[soil.layers]]\nconductivity = 1\n"
     "density = 1\nheat_capacity = 1\n",
     CStudyRead::Failed, 1, "soil.layers, couche 1 : thickness (Épaisseur) manque"},
    {"LayerValueNotANumber", "[[soil.layers]]\nconductivity = '1'\n", CStudyRead::Failed, 2,
     "couche 1 : conductivity (Conductivité thermique) : un nombre est attendu"},
    {"LayerBeyondFloat", "[[soil.layers]]\ndensity = 1e39\n", CStudyRead::Failed, 2, "couche 1 : density"},
    {"LayersOfNumbers", "[soil]\nlayers = [1, 2]\n", CStudyRead::Failed, 2, "couche 1 : une table est attendue"},
    {"LayersNotAnArray", "[soil]\nlayers = 3\n", CStudyRead::Failed, 2, "un tableau de tables est attendu"},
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
    // Values other than the defaults, so that a refused file which reset the study, instead of
    // leaving it alone, would be noticed.
    study.parameters.lengthX = 20.0f;
    study.schedulePath = "/before";
    const CStudy before = study;
    std::string error;
    EXPECT_EQ(ReadStudyFile(path, study, error), c.result);
    // For a study that reads, only the verdict and the absence of a line number are checked here;
    // the values themselves are the business of the tests below.
    if (c.result != CStudyRead::Study) {
        EXPECT_EQ(study.parameters, before.parameters);
        EXPECT_EQ(study.schedulePath, before.schedulePath);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // rfind with position 0 can only match at the start, so this asks that the message begins
        // with the file's path.
        EXPECT_EQ(error.rfind(path, 0), 0u) << error;
    }
    if (c.line > 0)
        EXPECT_NE(error.find(", ligne " + std::to_string(c.line) + " : "), std::string::npos) << error;
    else
        EXPECT_EQ(error.find(", ligne "), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, StudyRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Values that may hold any character are taken from the file's own bytes: the parser reads a
// copy in which they are masked.
TEST(StudyRead, PathsKeepTheirCharacters) {
    const struct {
        const char* name;
        std::string toml;
        std::string path;
    } cases[] = {
        {"BasicString", "[schedule]\npath = \"été.txt\"\n", "été.txt"},
        {"LiteralString", "[schedule]\npath = 'été.txt'\n", "été.txt"},
        {"EscapesBesideAccents", "[schedule]\npath = \"\\u00e9t\\u00e9 \\\"à\\\"\\\\é\\t.txt\"\n", "été \"à\"\\é\t.txt"},
        {"FourByteCharacter", "[schedule]\npath = \"\xF0\x9F\x8C\xA1.txt\"\n", "\xF0\x9F\x8C\xA1.txt"},
        {"QuestionMarksBesideAccents", "[schedule]\npath = '?é?.txt'\n", "?é?.txt"},
        {"MultiLineLiteralAfterALineEnd", "[schedule]\npath = '''\nété.txt'''\n", "été.txt"},
        {"MultiLineLiteralAfterCrLf", "[schedule]\r\npath = '''\r\nété.txt'''\r\n", "été.txt"},
        {"MultiLineBasicWithLineEndingBackslashes", "[schedule]\npath = \"\"\"\\\n   été\\\n  .txt\"\"\"\n", "été.txt"},
        {"LastBytesOfTheFile", "[schedule]\npath='é'", "é"},
        {"AfterAByteOrderMarkAndAccentedComments", "\xEF\xBB\xBF# é\n[schedule] # à\npath = 'ô' # û\n", "ô"},
        {"WeatherFile", "[weather]\npath = \"météo.epw\"\n", "météo.epw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const std::string path = dir.Path("study.toml");
        WriteBytes(path, c.toml);
        CStudy study;
        std::string error;
        ASSERT_EQ(ReadStudyFile(path, study, error), CStudyRead::Study) << error;
        // Relative paths are taken from the study's folder, so the expected value is built the
        // same way. u8path reads the bytes as UTF-8 whatever the platform's own encoding.
        const std::string expected = (dir.Root() / fs::u8path(c.path)).lexically_normal().string();
        // The path lands in a different member for each table, so the case's own text decides
        // which one to compare.
        EXPECT_EQ(c.toml.find("[weather]") != std::string::npos ? study.weather.path : study.schedulePath, expected);
    }
}

// Every seed of the fuzzer, the inputs it found among them: a verdict with its reason, and a
// study that reads comes back the same through the writer.
TEST(StudyRead, FuzzCorpus) {
    // Counted because a wrong or empty folder would otherwise let the test pass without reading
    // anything.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(TEPIDOR_STUDY_CORPUS_DIR)) {
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        CStudy study;
        std::string error;
        const CStudyRead read = ReadStudyFile(entry.path().string(), study, error);
        if (read != CStudyRead::Study) {
            // A refusal without a reason would leave the user with an empty message.
            EXPECT_FALSE(error.empty());
            continue;
        }
        CTempDir dir;
        const std::string copy = dir.Path("again.toml");
        // The copy lies in another folder than the seed. A relative schedule path in the text
        // would be resolved against the new folder and fail the comparison below.
        WriteBytes(copy, FormatStudy(study, error));
        CStudy again;
        ASSERT_EQ(ReadStudyFile(copy, again, error), CStudyRead::Study) << error;
        EXPECT_EQ(again.parameters, study.parameters);
        EXPECT_EQ(again.schedulePath, study.schedulePath);
    }
    EXPECT_GT(files, 10);
}

TEST(StudyRead, FilesThatCannotBeOpenedFail) {
    CTempDir dir;
    // A missing file and a folder both give Failed, not NotAStudy: the latter is for content that
    // was read and turned out to be something else.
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
    // The integer 1800 goes to a real key, and the comment behind a value is accepted. The folder
    // "schedules" does not exist, so the ".." can only be resolved in the text of the path.
    WriteBytes(path, "[soil]\nconductivity = 1.2 # clay\ndensity = 1800\n\n[domain]\ncolumns = 60\n"
                     "[schedule]\npath = \"schedules/../winter.txt\"\n");
    CStudy study;
    // Not mentioned in the file, so it must survive the reading.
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
    // Integers become 1000 + n, different for each key, so two swapped keys would show. Reals are
    // multiplied by 4/3, which turns a default of 16 into about 21.33 with a long decimal part;
    // the small term in n moves a default of 0 away from 0, where a product alone would leave it.
    for (const CParameterKey& key : ParameterKeys()) {
        ++n;
        // A choice is stored as an index into its words; this takes the last of them.
        if (key.type == CParameterType::Choice)
            study.parameters.*key.integer = int(key.words.size()) - 1;
        else if (key.type == CParameterType::Integer)
            study.parameters.*key.integer = 1000 + n;
        else
            study.parameters.*key.real =
                float(ParameterValue(study.parameters, key)) * (1.0f + 1.0f / 3.0f) + 1e-7f * n;
    }
    // Set after the loop, which would otherwise overwrite them: a tiny value, a negative one and a
    // huge one.
    study.parameters.convergence = 1e-30f;
    study.parameters.roomTemperature = -3.0f;
    study.parameters.groundTemperature = 1e20f;
    // The blank, the tab, the quote and the backslash need correct quoting or escaping in TOML,
    // and the accent takes more than one byte. The path is absolute and so comes back without
    // being resolved.
    study.schedulePath = "/data/é t\"u\\de\t/hiver.txt";
    // The last layer's thickness is written when it is given.
    study.parameters.layers = {{0.1f, 1.0f / 3.0f, 1800.0f, 900.0f}, {2.5f, 1e-7f, 2000.5f, 1000.0f}, {1.0f, 1.5f, 1.0f, 1e20f}};
    ASSERT_NE(study.parameters, CSoilParameters{});

    CTempDir dir;
    const std::string path = dir.Path("study.toml");
    std::string error;
    ASSERT_TRUE(WriteStudyFile(path, study, error)) << error;
    CStudy read;
    ASSERT_EQ(ReadStudyFile(path, read, error), CStudyRead::Study) << error << "\n" << *ReadBytes(path);
    // One comparison for each key, so that a failure names the key, which a comparison of the
    // whole structs would not.
    for (const CParameterKey& key : ParameterKeys())
        EXPECT_EQ(ParameterValue(read.parameters, key), ParameterValue(study.parameters, key)) << key.key;
    // The layers are a list and not a single value with a key of its own, so the loop above does
    // not cover them.
    EXPECT_EQ(read.parameters.layers, study.parameters.layers);
    EXPECT_EQ(read.schedulePath, study.schedulePath);

    // Left out, it reads back as 0.
    study.parameters.layers.back().thickness = 0.0f;
    ASSERT_TRUE(WriteStudyFile(path, study, error)) << error;
    // The variable still holds the last thickness of 1 from the first reading. A reader that kept
    // old layers when the key is absent would fail here.
    ASSERT_EQ(ReadStudyFile(path, read, error), CStudyRead::Study) << error;
    EXPECT_EQ(read.parameters.layers, study.parameters.layers);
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
        // None of these schedule files is created: writing and reading a study work on the path
        // alone.
        study.schedulePath = c.schedule;
        std::string error;
        ASSERT_TRUE(WriteStudyFile(path, study, error)) << error;
        // The " #" starts the comment that follows each value, so the match ends with the closing
        // quote and the whole line is settled, not just its beginning.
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
    // The leading line break ties each text to the start of a line, and a header in the same
    // string shows that the key directly follows it. The number must be the shortest that gives
    // the same float: printed as a double, the float 0.33 would read 0.3300000131 and so on.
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
    // A lone byte E9 followed by a plain letter is no UTF-8 sequence, although file systems may
    // allow it in a name. TOML could not carry it, so the study is refused as a whole.
    study.schedulePath = "/data/\xe9t\xe9.txt";
    std::string error;
    EXPECT_FALSE(WriteStudyFile(dir.Path("study.toml"), study, error));
    EXPECT_EQ(error.rfind("Impossible d'écrire l'étude : " + dir.Path("study.toml") + " (", 0), 0u) << error;
    EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
    // The refusal must come before anything is left on disk, or the next start would find a broken
    // study.
    EXPECT_FALSE(fs::exists(dir.Path("study.toml")));
}

// A study that cannot be written leaves what was there.
TEST(StudyWrite, FailureNamesThePathAndKeepsTheTarget) {
    CTempDir dir;
    const std::string folder = dir.Path("folder");
    fs::create_directory(folder);
    // Two ways to fail: the target is itself a folder, or its parent folder is missing. The study
    // has only default values, so the path is the sole reason.
    for (const std::string& path : {folder, dir.Path("no/such/folder/study.toml")}) {
        std::string error;
        EXPECT_FALSE(WriteStudyFile(path, CStudy{}, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find("l'étude"), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    // Also shows that the failed attempt left no partial or temporary file inside the folder.
    EXPECT_TRUE(fs::is_empty(folder));
}

// One KEY=VALUE, as the batch tool's --set gives it.
struct SettingCase {
    const char* setting;
    bool applied;
    const char* message; // a piece of the message when refused
};
// The quotes make leading and trailing blanks visible in a failure, as in " soil_conductivity =
// 1.2 ".
void PrintTo(const SettingCase& c, std::ostream* out) {
    *out << '"' << c.setting << '"';
}

// A setting takes the dotted key or the keyword with an underscore, whereas a file refuses the
// keyword. A choice may come without quotes, but a number within quotes is refused. "1,2" is taken
// as one value and refused, not cut at the comma. Layers are set as one whole inline list, checked
// like those of a file; an empty list is accepted. The schedule's path is no parameter, so it is
// unknown here.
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
    {"soil.layers=[{thickness=0.5, conductivity=1.2, density=1800, heat_capacity=900}, {conductivity=2, density=2000, "
     "heat_capacity=1000}]",
     true, ""},
    {"soil_layers = []", true, ""},
    {"soil.layers=3", false, "un tableau de tables est attendu"},
    {"soil.layers=[{conductivity=1", false, "n'est pas un tableau de tables"},
    {"soil.layers=[{conductivity=1}]", false, "couche 1 : density (Masse volumique) manque"},
};

// Needs no set-up of its own, since each case starts from default parameters.
class ParameterSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ParameterSetting, AppliesOrExplains) {
    const SettingCase& c = GetParam();
    CSoilParameters parameters;
    std::string error;
    EXPECT_EQ(ApplyParameterSetting(parameters, c.setting, error), c.applied) << error;
    if (!c.applied) {
        // Compared with the defaults the test started from: a refused setting changes nothing.
        // What an accepted one stores is checked in the test of the members below.
        EXPECT_EQ(parameters, CSoilParameters{});
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Each case named by its setting, its letters and digits kept (a test name allows no more).
INSTANTIATE_TEST_SUITE_P(Cases, ParameterSetting, ::testing::ValuesIn(kSettingCases), [](const auto& info) {
    // The index keeps names apart when settings differ only in punctuation, which turns into
    // underscores. The second case, for example, becomes "1__soil_conductivity___1_2_".
    std::string name = std::to_string(info.index) + "_";
    for (const char* c = info.param.setting; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// All settings go to the same parameters, so each must keep what the earlier ones set; the final
// comparison covers every member.
TEST(ParameterSetting, ValuesLandInTheirMembers) {
    CSoilParameters parameters;
    std::string error;
    ASSERT_TRUE(ApplyParameterSetting(parameters, "soil_conductivity=1.2", error));
    ASSERT_TRUE(ApplyParameterSetting(parameters, "domain.columns=60", error));
    ASSERT_TRUE(ApplyParameterSetting(parameters, "run.time_step=100", error));
    ASSERT_TRUE(ApplyParameterSetting(
        parameters, "soil.layers=[{heat_capacity=900, density=1800, conductivity=1.2, thickness=0.5}, "
                    "{conductivity=2, density=2000, heat_capacity=1000}]",
        error))
        << error;
    CSoilParameters expected;
    // In the order thickness, conductivity, density, heat capacity, although the setting names
    // them in another order. The last layer leaves its thickness out, which gives 0.
    expected.layers = {{0.5f, 1.2f, 1800.0f, 900.0f}, {0.0f, 2.0f, 2000.0f, 1000.0f}};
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
    // The season runs over the turn of the year, from October to April, so its start lies later in
    // the calendar than its end and must still be accepted. The month is also given with a single
    // digit.
    WriteBytes(path, "[weather]\npath = \"meteo/an.csv\"\nheating_from = \"10-15\"\nheating_to = \"4-15\"\n");
    CStudy study;
    std::string error;
    ASSERT_EQ(ReadStudyFile(path, study, error), CStudyRead::Study) << error;
    EXPECT_EQ(study.weather.path, dir.Path("meteo/an.csv"));
    EXPECT_EQ(study.weather.heatingFrom, (CMonthDay{10, 15}));
    EXPECT_EQ(study.weather.heatingTo, (CMonthDay{4, 15}));

    ASSERT_TRUE(WriteStudyFile(path, study, error)) << error;
    // The path was made absolute by the reading and is shortened again because the file lies below
    // the study's folder.
    EXPECT_NE(ReadBytes(path)->find("[weather]\npath = \"meteo/an.csv\""), std::string::npos) << *ReadBytes(path);
    // Dates are written with two digits for the month, however they were typed: "4-15" comes out
    // as "04-15".
    EXPECT_NE(ReadBytes(path)->find("heating_to = \"04-15\""), std::string::npos);
    CStudy read;
    ASSERT_EQ(ReadStudyFile(path, read, error), CStudyRead::Study) << error;
    EXPECT_EQ(read.weather, study.weather);

    // The text "13-01" has the right form but no such month, so the range is checked as well as
    // the pattern. The number 1015 is refused for its type, before it is looked at as a date.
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
        // A new study for each fault, so nothing left by an earlier one can hide a change.
        CStudy kept;
        EXPECT_EQ(ReadStudyFile(path, kept, error), CStudyRead::Failed) << fault.text;
        EXPECT_NE(error.find(", ligne " + std::to_string(fault.line) + " : "), std::string::npos) << error;
        EXPECT_NE(error.find(fault.message), std::string::npos) << error;
        EXPECT_EQ(kept.weather, CWeatherChoice{});
    }

    CStudy set;
    // One function serves weather and soil keys alike, and a date is accepted with or without
    // quotes.
    for (const char* setting : {"weather.heating_from=10-15", "weather.heating_to = \"04-15\"", "weather.path=x.epw",
                                "soil.conductivity=1.2"})
        EXPECT_TRUE(ApplyStudySetting(set, setting, error)) << setting << ": " << error;
    // The path stays "x.epw" as given: a setting has no study folder to resolve it against, unlike
    // the same key in a file.
    EXPECT_EQ(set.weather, (CWeatherChoice{"x.epw", CMonthDay{10, 15}, CMonthDay{4, 15}}));
    EXPECT_EQ(set.parameters.conductivity, 1.2f);
    // A day that does not exist, an unknown key and a setting without an equals sign. The first
    // names a member that already holds April 15, so the check below shows that a refused date
    // does not replace a good one.
    for (const char* setting : {"weather.heating_to=12-32", "weather.scheme=x", "weather.path"}) {
        EXPECT_FALSE(ApplyStudySetting(set, setting, error)) << setting;
        EXPECT_EQ(set.weather.heatingTo, (CMonthDay{4, 15}));
    }
}
