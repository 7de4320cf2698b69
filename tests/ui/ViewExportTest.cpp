// The view's colour bar over the map, and its exports: the figure and the run's tables, written
// through the save question of UserPrompts, never over an input.
#include "ViewFixture.h"

#include "ui/ColorBar.h"
#include "ui/TemperatureMap.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

// Binary mode keeps the bytes as written, which the comparisons of leading magic bytes need. A
// file that cannot be opened reads as an empty string, so the tests check a file's absence with
// QFileInfo::exists instead.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Entry c of the view's own table as an opaque QRgb, directly comparable with pixel() of an RGB32
// image.
QRgb TableColour(const CTestView& view, int c) {
    return qRgb(view.Red()[c] & 0xFF, view.Green()[c] & 0xFF, view.Blue()[c] & 0xFF);
}

class CViewExportTest : public CViewTest {
  protected:
    // A stopped view over a field that rises from left to right and from top to bottom.
    void PrepareSlopedField(CTestView& view) const {
        // The rows and Initialize come first: the loops below take their bounds from the state's
        // grid.
        Prepare(view, {{0.0f, 0.0f, 10.0f}, {1.0f, 999.0f, 999.0f}});
        CSoilModel& model = view.Model();
        for (int i = 0; i < model.State().m_T.Columns(); ++i)
            for (int k = 0; k < model.State().m_T.Rows(); ++k)
                model.SetCell(i, k, 5.0f + 0.1f * float(i) + 0.05f * float(k));
    }
};

} // namespace

// Compares three renderings of one field: the view without its bar, the map drawn directly, and
// the view with its bar. Only the bar's rectangle may differ between the first and the last.
TEST_F(CViewExportTest, ColorBarIsOffByDefaultAndCoversOnlyTheRightEdgeWhenShown) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    PrepareSlopedField(view);
    // Whole pixels per cell, so that the map covers the view.
    view.resize(600, 400);
    EXPECT_FALSE(view.ColorBarShown());
    // Both images are brought to RGB32, so that the comparison with the map depends on colours and
    // not on the format grab() happens to return.
    const QImage plain = view.grab().toImage().convertToFormat(QImage::Format_RGB32);

    // Off, the view draws what the map alone draws, pixel for pixel.
    QImage map(view.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels; the fill gives any pixel the map might leave out a known
    // colour.
    map.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&map);
        DrawTemperatureMap(painter, view.rect(), view.Model().Snapshot(), view.Red(), view.Green(),
                           view.Blue(), false);
    }
    EXPECT_EQ(plain, map);

    view.SetColorBarShown(true);
    const QImage barred = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    float low = 0.0f, high = 0.0f;
    view.Model().FieldRange(&low, &high);
    // The area is computed from the same range as the field on show, and the pixel checks below
    // rely on it matching the bar that was painted.
    const QRect area = CTepidorView::ColorBarArea(view.rect(), low, high);
    ASSERT_FALSE(area.isEmpty());
    // QRect::right() is the last column inside the rectangle: in a view 600 wide it is 599, so the
    // bar ends at column 593 and six columns of map stay visible beside it.
    EXPECT_EQ(area.right(), view.rect().right() - 6);
    EXPECT_LT(area.width(), view.width() / 3);
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (!area.contains(x, y)) {
                ASSERT_EQ(barred.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
            }

    // Its ends are the table's: the field's maximum at the top, the minimum at the bottom.
    const QRect strip = ColorBarStrip(area, QFontMetrics(TextLinesFont()), CTepidorView::ColorBarStyle());
    EXPECT_EQ(barred.pixel(strip.center().x(), strip.top()), TableColour(view, kColorCount - 1));
    EXPECT_EQ(barred.pixel(strip.center().x(), strip.bottom()), TableColour(view, 0));
    // The left edge at mid-height lies beside the strip, on the bar's white background.
    EXPECT_EQ(barred.pixel(area.left(), area.center().y()), qRgb(255, 255, 255));

    // A map too small to hold it shows none.
    view.resize(100, 80);
    EXPECT_TRUE(CTepidorView::ColorBarArea(view.rect(), low, high).isEmpty());
    // Grabbed while the bar is still switched on, then compared with a grab after switching it
    // off: equal images show that nothing of the bar was painted.
    const QImage small = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    view.SetColorBarShown(false);
    EXPECT_EQ(small, view.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// A known extension in the name decides the format, in either case and whatever type was chosen:
// carte.svg with type 0 is still an SVG. Otherwise the chosen type's extension is appended, so
// essai.v2 with type 2 becomes essai.v2.pdf and keeps its own dot.
TEST_F(CViewExportTest, FigureIsWrittenInTheFormatOfItsName) {
    struct Case {
        const char* answer;
        int type;
        const char* written;
        // A std::string, for its size() sets how many leading bytes are compared. In the PNG entry
        // the hex escape stops before the P, which is no hex digit.
        std::string magic;
    };
    const Case cases[] = {
        {"carte.png", 0, "carte.png", "\x89PNG"}, {"carte.svg", 0, "carte.svg", "<?xml"},
        {"carte.PDF", 0, "carte.PDF", "%PDF-"},   {"sans-extension", 1, "sans-extension.svg", "<?xml"},
        {"essai.v2", 2, "essai.v2.pdf", "%PDF-"},
    };
    CScriptedPrompts prompts;
    CTestView view(prompts);
    view.Observe();
    PrepareSlopedField(view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        prompts.QueueSave(PathOf(c.answer), c.type);
        view.OnFileExportFigure();
        // The streamed part is evaluated only when the expectation fails, so back() is not called
        // on an empty list.
        EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages().back();
        const std::string bytes = ReadAll(PathOf(c.written));
        EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
        ASSERT_FALSE(view.m_status.empty());
        EXPECT_TRUE(view.m_status.back().endsWith(QString::fromStdString(PathOf(c.written))));
    }
    const std::vector<CSaveQuestion> questions = prompts.SaveQuestions();
    ASSERT_FALSE(questions.empty());
    EXPECT_EQ(questions[0].title, "Exporter la figure");
    ASSERT_EQ(questions[0].types.size(), 3u);
    EXPECT_EQ(questions[0].types[2].pattern, "*.pdf");
    EXPECT_TRUE(questions[0].confirmReplace);
}

TEST_F(CViewExportTest, ExportsNeverReplaceAnInputOrASpecialFile) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    // Inputs whose names an export could take: a schedule named as a table, a study as a figure.
    const std::string schedule = WriteFile("programme-heures.csv", "0,0,10\n1,999,999\n");
    const std::string study = WriteFile("etude.svg", "[sol]\n");
    view.SetDocumentPathSource([&] { return study; });
    // The answer must be queued before the command: with an empty queue the scripted prompt
    // reports a cancelled choice and no schedule is loaded.
    prompts.QueueFile(schedule);
    view.OnLoadSchedule();
    PrepareSlopedField(view);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("dossier.png")));
    const std::string scheduleBefore = ReadAll(schedule);
    const std::string studyBefore = ReadAll(study);

    // Named objects, because each Case keeps only a reference to its command.
    const std::function<void()> figure = [&] { view.OnFileExportFigure(); };
    const std::function<void()> data = [&] { view.OnFileExportData(); };
    struct Case {
        const char* name;
        const std::function<void()>& command;
        std::string answer;
        const char* expected; // the start of the message; none for no message
    };
    const Case cases[] = {
        {"figure over the study", figure, study, "Exportation refusée : "},
        {"figure over a directory", figure, PathOf("dossier.png"), ""},
        {"tables over the schedule", data, PathOf("programme.csv"), "Exportation refusée : "},
        {"figure cancelled", figure, "", nullptr},
        {"tables cancelled", data, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages accumulate over the whole test, so each case is judged by how many it adds.
        const size_t messages = prompts.Messages().size();
        prompts.QueueSave(c.answer);
        c.command();
        if (c.expected == nullptr) {
            EXPECT_EQ(prompts.Messages().size(), messages);
            continue;
        }
        ASSERT_EQ(prompts.Messages().size(), messages + 1);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(prompts.Messages().back().rfind(c.expected, 0), 0u) << prompts.Messages().back();
    }
    EXPECT_EQ(ReadAll(schedule), scheduleBefore);
    EXPECT_EQ(ReadAll(study), studyBefore);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(PathOf("dossier.png"))).isDir());
    // The cycles table clashes with no input, yet it is not written either: a refusal holds for
    // both tables.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(PathOf("programme-cycles.csv"))));
}

// The stem loses a final .csv in either case, then a -heures or -cycles ending. Picking
// essai-heures.csv from an earlier export thus gives the same pair again and not
// essai-heures-heures.csv. Only the last extension goes: essai.v2.csv keeps essai.v2.
TEST_F(CViewExportTest, DataFilesAreNamedAfterTheChosenName) {
    const std::pair<std::string, std::string> cases[] = {
        {"/d/essai.csv", "/d/essai"},        {"/d/essai", "/d/essai"},
        {"/d/essai.CSV", "/d/essai"},        {"/d/essai-heures.csv", "/d/essai"},
        {"/d/essai-cycles.csv", "/d/essai"}, {"/d/essai.v2.csv", "/d/essai.v2"},
    };
    for (const auto& [chosen, stem] : cases) {
        const CTepidorView::CDataFiles files = CTepidorView::DataFilesFor(chosen);
        EXPECT_EQ(files.records, stem + "-heures.csv") << chosen;
        EXPECT_EQ(files.cycles, stem + "-cycles.csv") << chosen;
    }
}

TEST_F(CViewExportTest, DataExportWritesBothTablesOfTheRunAndAsksBeforeReplacing) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    view.Observe();
    // Two-hour cycles over a warm ground: hourly records, and convergence within a second.
    Prepare(view, {{0.0f, 0.0f, 10.0f}, {2.0f, 999.0f, 999.0f}});
    view.Model().SetField(std::vector<float>(view.Model().State().m_T.Cells().size(), 30.0f));
    view.OnCalcRun();
    // Waits for the worker to be gone as well as for the run to end, so the counts read below are
    // final.
    ASSERT_TRUE(WaitUntil([&] { return !view.IsRunning() && !view.WorkerAlive(); }));
    const size_t records = view.Tables().RecordCount();
    const size_t cycles = view.Tables().Cycles().size();
    ASSERT_GT(cycles, 1u);
    ASSERT_GT(records, 0u);
    const CSoilState end = view.Model().Snapshot();
    // French formatting writes a decimal comma: 1.5 becomes "1,50".
    const QString kwh = QLocale(QLocale::French, QLocale::France)
                            .toString(JoulesToKwh(end.m_lastCycles[0].floorHeat), 'f', 2);
    EXPECT_EQ(view.FigureTitle(end),
              QStringLiteral("Tepidor — cycle %1, convergé\nChaleur plancher %2 kWh par cycle et par mètre de "
                             "longueur de bâtiment")
                  .arg(end.m_cycleCount)
                  .arg(kwh));
    // The worker fed the tables with every record the log took, and no other.
    std::istringstream log(ReadAll(view.Log().Path()));
    size_t logged = 0;
    // A record line starts with a digit and holds a semicolon; other lines of the log are skipped.
    // The cast matters because isdigit is undefined for negative values, which bytes of accented
    // text can be where char is signed.
    for (std::string line; std::getline(log, line);)
        logged +=
            line.find(';') != std::string::npos && std::isdigit(static_cast<unsigned char>(line[0])) ? 1 : 0;
    EXPECT_EQ(records, logged);

    const auto lines = [](const std::string& text) {
        return size_t(std::count(text.begin(), text.end(), '\n'));
    };
    const std::string hours = PathOf("donnees-heures.csv");
    const std::string perCycle = PathOf("donnees-cycles.csv");
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the export looks for it.
    std::ofstream(hours) << "ancien\n";

    // Declined: nothing is written.
    prompts.AnswerNextQuestion(PromptAnswer::Cancel);
    prompts.QueueSave(PathOf("donnees.csv"));
    view.OnFileExportData();
    EXPECT_EQ(ReadAll(hours), "ancien\n");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(perCycle)));
    ASSERT_EQ(prompts.Messages().size(), 2u); // the convergence notice, then the question
    EXPECT_NE(prompts.Messages().back().find(hours), std::string::npos);
    EXPECT_EQ(prompts.Messages().back().find(perCycle), std::string::npos)
        << "only files that exist are named";
    // The name chosen in the dialog is not one of the files written, so the question about
    // replacing comes from the view, once it knows the derived names.
    EXPECT_FALSE(prompts.SaveQuestions().back().confirmReplace);

    // Accepted: one header row, then one row per record and per cycle.
    prompts.QueueSave(PathOf("donnees.csv"));
    // The scripted Cancel served once and the answer is OK again. The hours file still exists, so
    // the question returns as the third message.
    view.OnFileExportData();
    EXPECT_EQ(prompts.Messages().size(), 3u);
    // The header adds one line: 5 records give 6 line ends. The old line "ancien" would make one
    // more if the export appended.
    EXPECT_EQ(lines(ReadAll(hours)), records + 1);
    EXPECT_EQ(lines(ReadAll(perCycle)), cycles + 1);
    EXPECT_EQ(ReadAll(hours).rfind("cycle,", 0), 0u);
    ASSERT_FALSE(view.m_status.empty());
    EXPECT_TRUE(view.m_status.back().startsWith(QStringLiteral("Données enregistrées")));
}

TEST_F(CViewExportTest, BeforeAnyInitialisationTheTablesAreEmptyAndNoFigureIsDrawn) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    view.Observe();
    prompts.QueueSave(PathOf("vide.csv"));
    view.OnFileExportData();
    EXPECT_TRUE(prompts.Messages().empty());
    // The header row alone.
    const std::string hours = ReadAll(PathOf("vide-heures.csv"));
    EXPECT_EQ(std::count(hours.begin(), hours.end(), '\n'), 1);

    // The state has no geometry yet: said before any question.
    prompts.QueueSave(PathOf("vide.png"));
    view.OnFileExportFigure();
    EXPECT_EQ(prompts.Messages(),
              std::vector<std::string>{"Aucune figure à exporter : le modèle n'est pas initialisé"});
    // Only the tables' question was asked; the answer queued for the figure stays unused.
    EXPECT_EQ(prompts.SaveQuestions().size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(PathOf("vide.png"))));
    EXPECT_EQ(view.FigureTitle(view.Model().Snapshot()),
              QStringLiteral("Tepidor — cycle 0, arrêté — aucun cycle complet"));
}

TEST_F(CViewExportTest, ExportsDuringARunNeverWaitForAStep) {
    CScriptedPrompts prompts;
    CTestView view(prompts);
    PrepareLongRun(view);
    view.OnCalcRun();
    // Waits for a few records, so that the exports meet a run well under way with rows in its
    // tables.
    ASSERT_TRUE(WaitUntil([&] { return view.Tables().RecordCount() > 2; }));
    // Beside the stepping worker, then with the model's mutex held here, so that no step can
    // end: both exports read only the published state and the tables.
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked);
        // Owns nothing in the first pass. In the second it holds the model's mutex until the end
        // of the loop body, and an export that tried to take that mutex on this thread would hang.
        std::unique_lock<std::mutex> lock;
        if (locked)
            lock = view.Model().LockBetweenSteps();
        const std::string name = locked ? "bloque" : "pendant";
        prompts.QueueSave(PathOf((name + ".svg").c_str()));
        view.OnFileExportFigure();
        prompts.QueueSave(PathOf((name + ".csv").c_str()));
        view.OnFileExportData();
        // Each pass uses its own file names, so no question about replacing can arise.
        EXPECT_TRUE(prompts.Messages().empty());
        EXPECT_EQ(ReadAll(PathOf((name + ".svg").c_str())).substr(0, 5), "<?xml");
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(PathOf((name + "-cycles.csv").c_str()))));
        EXPECT_TRUE(view.IsRunning());
    }
    EXPECT_NE(view.FigureTitle(view.Model().Snapshot()).indexOf(QStringLiteral(", en cours")), -1);
    // Called after the loop has let go of the mutex, which the worker needs to finish its step.
    view.OnCalcRun();
}
