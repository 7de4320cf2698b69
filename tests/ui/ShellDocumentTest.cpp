// The document commands, the recent-file list, the window title, start-up and the command line.
#include "ShellFixture.h"
#include "ViewFixture.h"

#include "ui/Resources.h"

#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

namespace {

std::string Str(const QString& text) {
    return text.toStdString();
}

// Counts over the whole test, since the prompts never forget a question. The start-up's own
// question is part of the total: after Start and one New the result is 2.
int ScheduleQuestions(const CShellPrompts& prompts) {
    int count = 0;
    for (const auto& question : prompts.Questions())
        count += IsScheduleQuestion(question) ? 1 : 0;
    return count;
}

// The shell's own messages, leaving out the view's (a cancelled schedule is reported too).
std::vector<std::string> DocumentMessages(const CShellPrompts& prompts) {
    // The filter looks for words that the failures of both opening and saving contain, "Impossible
    // d'ouvrir le document" and "Impossible d'enregistrer le document"; the order of the messages
    // is kept.
    std::vector<std::string> messages;
    for (const std::string& message : prompts.Messages())
        if (message.find(" le document ") != std::string::npos)
            messages.push_back(message);
    return messages;
}

} // namespace

TEST_F(ShellTest, StartUpAsksForTheScheduleBeforeTheWindowShows) {
    ASSERT_TRUE(Start());
    const auto questions = m_prompts.Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(IsScheduleQuestion(questions[0]));
    // The prompts note whether a main window was visible at the moment of the question, so this
    // checks the order of the two events and not the state afterwards.
    EXPECT_FALSE(questions[0].windowVisible);
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(Str(Caption(Frame())), "Tepido - Tepidor");
}

TEST_F(ShellTest, StartUpWithAScheduleRunsAndQuitStopsTheRunBeforeTheWindowGoes) {
    ASSERT_TRUE(Start({}, LongSchedule().toStdString()));
    EXPECT_TRUE(Frame().View().IsRunning());
    // The run command is checked while idle, so an unchecked mark here means that the run is
    // going.
    EXPECT_FALSE(Frame().Action(ID_CALC_RUN)->isChecked());
    Frame().Action(ID_APP_EXIT)->trigger();
    EXPECT_FALSE(Frame().isVisible());
    EXPECT_FALSE(Frame().View().IsRunning());
}

TEST_F(ShellTest, ClosingTheWindowStopsTheRun) {
    ASSERT_TRUE(Start({}, LongSchedule().toStdString()));
    ASSERT_TRUE(Frame().View().IsRunning());
    Frame().close();
    EXPECT_FALSE(Frame().View().IsRunning());
}

// Three document changes in one session: New while idle, Open during a run, then New with the
// schedule question cancelled. The questions come while the command is being triggered, so their
// answers must be queued before it.
TEST_F(ShellTest, NewAndOpenRunTheViewsStartUpAgain) {
    ASSERT_TRUE(Start());
    const QString schedule = LongSchedule();

    // New, while no run is going: asks for a schedule, and the run starts.
    m_prompts.Answer({schedule.toStdString()});
    Frame().Action(ID_FILE_NEW)->trigger();
    EXPECT_EQ(ScheduleQuestions(m_prompts), 2);
    EXPECT_TRUE(Frame().View().IsRunning());
    EXPECT_EQ(Str(Caption(Frame())), "Tepido - Tepidor");

    // Open of any readable file, while a run is going: the start-up runs again on it.
    const QString document = WriteFile("notes de chantier.txt", "quelque chose\n");
    // Answers are used in the order of the questions: the first path goes to the open dialog, the
    // second to the schedule question that follows.
    m_prompts.Answer({document.toStdString(), schedule.toStdString()});
    Frame().Action(ID_FILE_OPEN)->trigger();
    const auto questions = m_prompts.Questions();
    ASSERT_EQ(questions.size(), 4u);
    EXPECT_FALSE(IsScheduleQuestion(questions[2]));
    EXPECT_TRUE(IsScheduleQuestion(questions[3]));
    // Each dialog says what it opens.
    EXPECT_EQ(questions[2].question.title, "Ouvrir une étude");
    EXPECT_EQ(questions[3].question.title, "Ouvrir un programme de chauffe");
    EXPECT_TRUE(Frame().View().IsRunning());
    EXPECT_EQ(Str(Caption(Frame())), "notes de chantier.txt - Tepidor");
    EXPECT_EQ(Str(m_app->Document().GetPathName()), Str(document));
    EXPECT_TRUE(DocumentMessages(m_prompts).empty());

    // New again gives the new document's title back.
    m_prompts.Answer({""});
    // The cancelled schedule does not cancel New itself: the title and the path of the earlier
    // document must be gone although no schedule was loaded.
    Frame().Action(ID_FILE_NEW)->trigger();
    EXPECT_EQ(Str(Caption(Frame())), "Tepido - Tepidor");
    EXPECT_TRUE(m_app->Document().GetPathName().isEmpty());
}

TEST_F(ShellTest, OpenOfAnUnreadableFileSaysSoAndChangesNothing) {
    ASSERT_TRUE(Start());
    const QString locked = WriteFile("locked.txt", "x");
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    const bool unreadable = !QFile(locked).open(QIODevice::ReadOnly); // root reads anything
    // Three ways to fail: a missing file, a folder and an unreadable file. Where the probe above
    // could read the locked file, a second missing name takes its place, so the loop can expect a
    // failure from each entry whatever account runs the test.
    const std::vector<QString> paths = {Path("missing.txt"), m_dir.path(),
                                        unreadable ? locked : Path("nothing")};
    for (const QString& path : paths) {
        const size_t questionsBefore = m_prompts.Questions().size();
        const size_t messagesBefore = m_prompts.Messages().size();
        m_prompts.Answer({path.toStdString()});
        Frame().Action(ID_FILE_OPEN)->trigger();
        EXPECT_EQ(m_prompts.Questions().size(), questionsBefore + 1) << Str(path); // no schedule question
        ASSERT_EQ(m_prompts.Messages().size(), messagesBefore + 1) << Str(path);
        // rfind with position 0 can match only at the start, so this is a starts-with test;
        // whatever follows the path in the message is left open.
        EXPECT_EQ(m_prompts.Messages().back().rfind("Impossible d'ouvrir le document " + Str(path), 0), 0u)
            << m_prompts.Messages().back();
        EXPECT_EQ(Str(Caption(Frame())), "Tepido - Tepidor");
        EXPECT_TRUE(m_app->RecentFiles().isEmpty());
    }
    // A cancelled open dialog does nothing at all.
    const size_t messagesBefore = m_prompts.Messages().size();
    m_prompts.Answer({""});
    Frame().Action(ID_FILE_OPEN)->trigger();
    EXPECT_EQ(m_prompts.Messages().size(), messagesBefore);
    EXPECT_EQ(ScheduleQuestions(m_prompts), 1);
}

TEST_F(ShellTest, SaveWritesTheStudyAndThatFileOpens) {
    ASSERT_TRUE(Start());
    const QString saved = Path("essai.tep");

    // A new document has no name yet: Save asks for one, as Save As.
    m_saveNames = {saved};
    // The single name queued is used up by this first save, so a later dialog finds none and
    // counts as cancelled.
    Frame().Action(ID_FILE_SAVE)->trigger();
    ASSERT_EQ(m_suggestedNames.size(), 1u);
    EXPECT_EQ(Str(m_suggestedNames[0]), "Tepido");
    EXPECT_EQ(m_saveQuestions[0].title, "Enregistrer l'étude");
    EXPECT_EQ(m_saveQuestions[0].kind, CFileKind::Study);
    ASSERT_TRUE(IsStudyFile(saved));
    EXPECT_EQ(Str(Caption(Frame())), "essai.tep - Tepidor");
    EXPECT_EQ(m_app->RecentFiles(), QStringList{saved});

    // Saved once, it saves in place without asking.
    Frame().Action(ID_FILE_SAVE)->trigger();
    EXPECT_EQ(m_suggestedNames.size(), 1u);
    EXPECT_TRUE(IsStudyFile(saved));

    // Save As always asks; a cancelled dialog writes nothing.
    Frame().Action(ID_FILE_SAVE_AS)->trigger();
    // The dialog did open, hence the second entry, but with no name left the fixture's hook
    // returned false; the title stays that of the first save.
    EXPECT_EQ(m_suggestedNames.size(), 2u);
    EXPECT_EQ(Str(Caption(Frame())), "essai.tep - Tepidor");

    // The study opens and runs the start-up; it names no schedule, so one is asked for.
    m_prompts.Answer({saved.toStdString(), ""});
    Frame().Action(ID_FILE_OPEN)->trigger();
    EXPECT_EQ(ScheduleQuestions(m_prompts), 2);
    EXPECT_TRUE(DocumentMessages(m_prompts).empty());
    EXPECT_EQ(Str(Caption(Frame())), "essai.tep - Tepidor");
}

// A schedule opened as a document has a path, yet it is not a study the program wrote. Save must
// therefore ask for a name, as Save As does, instead of writing over the file in place.
TEST_F(ShellTest, SaveNeverEmptiesAFileItDidNotWrite) {
    ASSERT_TRUE(Start());
    const QByteArray contents = "0,1500,-3\n24,999,999\n";
    const QString schedule = WriteFile("programme.txt", contents);
    m_prompts.Answer({schedule.toStdString(), ""});
    Frame().Action(ID_FILE_OPEN)->trigger();

    // Declining the name keeps the file whole.
    Frame().Action(ID_FILE_SAVE)->trigger();
    ASSERT_EQ(m_suggestedNames.size(), 1u);
    EXPECT_EQ(Str(m_suggestedNames[0]), Str(schedule));
    QFile file(schedule);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), contents);
}

TEST_F(ShellTest, SaveToAPlaceThatCannotBeWrittenSaysSo) {
    ASSERT_TRUE(Start());
    for (const QString& target : {Path("no/such/folder/x.tep"), m_dir.path()}) {
        m_saveNames = {target};
        const size_t before = m_prompts.Messages().size();
        Frame().Action(ID_FILE_SAVE_AS)->trigger();
        ASSERT_EQ(m_prompts.Messages().size(), before + 1) << Str(target);
        EXPECT_EQ(m_prompts.Messages().back().rfind("Impossible d'enregistrer le document " + Str(target), 0),
                  0u)
            << m_prompts.Messages().back();
        EXPECT_EQ(Str(Caption(Frame())), "Tepido - Tepidor");
        EXPECT_TRUE(m_app->RecentFiles().isEmpty());
    }
}

TEST_F(ShellTest, RecentFilesKeepFourMostRecentFirstInTheMenuAndTheProfile) {
    ASSERT_TRUE(Start());
    QStringList files;
    for (int i = 1; i <= 5; ++i)
        files.append(WriteFile(QStringLiteral("doc%1.txt").arg(i), ""));
    // Each open takes two answers, the document and a cancelled schedule. After the five, the list
    // reads doc5, doc4, doc3, doc2; doc1 has dropped off the end.
    for (const QString& file : files) {
        m_prompts.Answer({file.toStdString(), ""});
        Frame().Action(ID_FILE_OPEN)->trigger();
    }
    // Opening an entry again moves it up without repeating it.
    m_prompts.Answer({files[2].toStdString(), ""});
    Frame().Action(ID_FILE_OPEN)->trigger();
    // Reopening doc3, index 2, moves it to the front of doc5, doc4, doc3, doc2, which gives doc3,
    // doc5, doc4, doc2.
    const QStringList expected = {files[2], files[4], files[3], files[1]};
    EXPECT_EQ(m_app->RecentFiles(), expected);

    QMenu* fileMenu = Frame().menuBar()->actions().first()->menu();
    emit fileMenu->aboutToShow();
    QStringList shown;
    bool placeholderShown = false;
    // Recent entries are known by their text, an ampersand and a digit as in "&1 path"; the
    // placeholder is the item that stands in the menu while the list is empty.
    for (QAction* action : fileMenu->actions()) {
        if (action->text().startsWith('&') && action->text().at(1).isDigit() && action->isVisible())
            shown.append(action->text());
        placeholderShown |= action->text() == QStringLiteral("Fichier récent") && action->isVisible();
    }
    ASSERT_EQ(shown.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Str(shown[i]), Str(QStringLiteral("&%1 %2").arg(i + 1).arg(expected[i]))) << i;
    EXPECT_FALSE(placeholderShown);

    // An entry of the menu opens its file and runs the start-up.
    const int scheduleQuestions = ScheduleQuestions(m_prompts);
    m_prompts.Answer({""});
    Frame().Action(ID_FILE_MRU_FILE1 + 3)->trigger();
    EXPECT_EQ(ScheduleQuestions(m_prompts), scheduleQuestions + 1);
    EXPECT_EQ(Str(Caption(Frame())), "doc2.txt - Tepidor");
    EXPECT_EQ(m_app->RecentFiles().first(), files[1]);

    // The list survives the program.
    const QStringList kept = m_app->RecentFiles();
    Frame().close();
    // Destroying the application ends the session; the profile stays in the temporary folder, so
    // the next start can only know the list from there.
    m_app.reset();
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_app->RecentFiles(), kept);
    QSettings profile(m_settingsFile, QSettings::IniFormat);
    EXPECT_EQ(profile.value("Recent File List/File1").toString(), kept[0]);
    EXPECT_FALSE(profile.contains("Recent File List/File5"));
}

TEST_F(ShellTest, TheWindowOpensAtTheSizeItWasClosedAt) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame().size(), QSize(800, 600)); // the first time
    Frame().resize(1000, 700);
    Frame().close();
    m_app.reset();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame().size(), QSize(1000, 700));
    Frame().close();
    m_app.reset();

    // A damaged entry in the profile is ignored.
    QSettings(m_settingsFile, QSettings::IniFormat).setValue("Settings/WindowPlacement", QByteArray("garbage"));
    // The temporary QSettings above writes its value when it is destroyed at the end of its
    // statement, before this start reads the profile. The session before it has already ended, so
    // nothing it stores can replace the damaged entry.
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame().size(), QSize(800, 600));
}

TEST_F(ShellTest, ARecentFileThatIsGoneIsReportedAndDropped) {
    const QString gone = WriteFile("parti.txt", "");
    const QString kept = WriteFile("reste.txt", "");
    {
        QSettings profile(m_settingsFile, QSettings::IniFormat);
        profile.setValue("Recent File List/File1", gone);
        profile.setValue("Recent File List/File2", kept);
    }
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(Start());
    // Loading the list does not look for the files: the entry of the missing one is still there
    // until it is chosen.
    ASSERT_EQ(m_app->RecentFiles().size(), 2);
    Frame().Action(ID_FILE_MRU_FILE1)->trigger();
    const auto messages = DocumentMessages(m_prompts);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Impossible d'ouvrir le document " + Str(gone), 0), 0u);
    EXPECT_EQ(m_app->RecentFiles(), QStringList{kept});
    EXPECT_EQ(Str(Caption(Frame())), "Tepido - Tepidor");
    // The remaining file moves up to the first place and the menu follows without being opened:
    // the text is renumbered to "&1" and the second command no longer exists.
    EXPECT_EQ(Str(Frame().Action(ID_FILE_MRU_FILE1)->text()), Str("&1 " + kept));
    EXPECT_EQ(Frame().Action(ID_FILE_MRU_FILE1 + 1), nullptr);
}

TEST_F(ShellTest, CommandLineDocumentOpensBeforeTheStartUp) {
    CCommandLineInfo commandLine;
    commandLine.m_fileName = WriteFile("chantier.txt", "texte");
    ASSERT_TRUE(Start(commandLine));
    EXPECT_EQ(Str(Caption(Frame())), "chantier.txt - Tepidor");
    const auto questions = m_prompts.Questions();
    ASSERT_EQ(questions.size(), 1u); // the schedule, and no open dialog
    EXPECT_TRUE(IsScheduleQuestion(questions[0]));
    EXPECT_FALSE(questions[0].windowVisible);
}

TEST_F(ShellTest, CommandLineDocumentThatCannotBeReadEndsTheProgram) {
    CCommandLineInfo commandLine;
    commandLine.m_fileName = Path("absent.txt");
    // The document is tried before anything is asked: InitInstance gives up with one message, no
    // frame and no schedule question. TearDown tests for a missing frame before closing it,
    // because of starts that end like this one.
    EXPECT_FALSE(Start(commandLine));
    EXPECT_EQ(m_app->MainFrame(), nullptr);
    ASSERT_EQ(m_prompts.Messages().size(), 1u);
    EXPECT_EQ(m_prompts.Messages()[0].rfind("Impossible d'ouvrir le document", 0), 0u);
    EXPECT_EQ(ScheduleQuestions(m_prompts), 0);
}

// Needs no application: the parser takes the arguments without the program's name, fills the
// structure, and returns false with an error text when it refuses them.
TEST(ShellCommandLine, ParsesScheduleAndDocument) {
    struct CCase {
        QStringList arguments;
        bool ok;
        const char* schedule;
        const char* document;
        bool help;
    };
    // The refusals are an option without a value, an empty value in either spelling, an unknown
    // option and a second document. After "--" a name may begin with a dash, and a lone "-" is
    // taken as a document.
    const CCase cases[] = {
        {{}, true, "", "", false},
        {{"doc.txt"}, true, "", "doc.txt", false},
        {{"--schedule", "hiver.txt"}, true, "hiver.txt", "", false},
        {{"--schedule", "hiver.txt", "doc.txt"}, true, "hiver.txt", "doc.txt", false},
        {{"doc.txt", "--schedule=hiver.txt"}, true, "hiver.txt", "doc.txt", false},
        {{"--", "-tiret.txt"}, true, "", "-tiret.txt", false},
        {{"-"}, true, "", "-", false},
        {{"--help"}, true, "", "", true},
        {{"--schedule"}, false, "", "", false},
        {{"--schedule="}, false, "", "", false},
        {{"--schedule", ""}, false, "", "", false},
        {{"--vite"}, false, "", "", false},
        {{"a.txt", "b.txt"}, false, "", "", false},
    };
    for (const CCase& c : cases) {
        CCommandLineInfo info;
        QString error;
        const std::string name = c.arguments.join(' ').toStdString();
        // An unexpected result ends the test, since the fields would then mean nothing; for an
        // expected refusal only the error text is checked.
        ASSERT_EQ(ParseCommandLine(c.arguments, info, error), c.ok) << name;
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty()) << name;
            continue;
        }
        EXPECT_EQ(info.m_scheduleFile.toStdString(), c.schedule) << name;
        EXPECT_EQ(info.m_fileName.toStdString(), c.document) << name;
        EXPECT_EQ(info.m_showHelp, c.help) << name;
    }
}

namespace {

// The "A partir de" lines of a log header: one per row, then the restart line.
std::vector<std::string> ScheduleEcho(const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<std::string> rows;
    // The whole file is scanned, so the two rows that the test expects also mean that the log
    // holds a single header.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("A partir de"))
            rows.push_back(line.trimmed().toStdString());
    return rows;
}

} // namespace

// Each case runs schedule A, stops it, gives a command that starts a study and then looks for
// traces of A. The powers tell the schedules apart: 500 W for A, 2000 W for the others.
TEST_F(ShellTest, NewOpenAndRecentFilesStartAFreshStudyOnTheScheduleChosen) {
    // A: cycles of one hour at 500 W, run for several cycles and stopped within one. B: one
    // long cycle at 2000 W.
    const QString a = WriteFile("a.txt", "0,500,0\n1,999,999\n");
    const QString b = WriteFile("b.txt", "# B\n0,2000,-5\n100000,999,999\n");
    // Apart from B's comment line, this differs from B by the empty line between its rows, and
    // that is enough to make the load fail.
    const QString bad = WriteFile("mauvais.txt", "0,2000,-5\n\n100000,999,999\n");
    const QString document = WriteFile("chantier.doc", "x");
    struct Case {
        const char* name;
        int command;
        std::vector<std::string> answers; // the document question first, for Open
        bool loads;                       // false: the load fails, A's rows stay
    };
    const Case cases[] = {
        {"New", ID_FILE_NEW, {Str(b)}, true},
        {"Open", ID_FILE_OPEN, {Str(document), Str(b)}, true},
        {"recent file", ID_FILE_MRU_FILE1, {Str(b)}, true},
        {"New, bad schedule", ID_FILE_NEW, {Str(bad)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start({}, Str(a)));
        CSoilModel& model = Frame().View().Model();
        const QString log = Path("run.log");
        Frame().View().Log().SetFile(Str(log));
        // Puts the document at the head of the recent list, and the refresh after it gives the
        // entry its command, so that the recent-file case has something to trigger.
        m_app->AddToRecentFileList(document);
        Frame().OnUpdateCmdUI();
        // A must have left something that could carry over: several finished cycles and a time
        // within the current one that is not zero.
        ASSERT_TRUE(WaitUntil([&] {
            const CSoilState s = model.Snapshot();
            return s.m_cycleCount >= 3 && s.m_time > 0.0f;
        }));
        Frame().Action(ID_CALC_RUN)->trigger();
        const CSoilState before = model.Snapshot();
        // 1 is the value a fresh study has, as checked further down; were it already there, that
        // check could not tell a reset from a leftover.
        ASSERT_NE(before.m_prevCycleFloorHeat, 1.0f);

        m_prompts.Answer(c.answers);
        ASSERT_NE(Frame().Action(c.command), nullptr);
        Frame().Action(c.command)->trigger();
        ASSERT_TRUE(Frame().View().IsRunning());
        const std::vector<std::string> echo = ScheduleEcho(log);
        if (!c.loads) {
            // The rows are A's, untouched, and so is what the header lists.
            EXPECT_EQ(model.SchedulePowers(), (std::vector<float>{500.0f, 999.0f}));
            ASSERT_EQ(echo.size(), 2u);
            EXPECT_NE(echo[0].find("= 500.0 W"), std::string::npos) << echo[0];
        } else {
            // Only B's rows, in the model and in the header.
            EXPECT_EQ(model.SchedulePowers(), (std::vector<float>{2000.0f, 999.0f}));
            ASSERT_EQ(echo.size(), 2u);
            EXPECT_NE(echo[0].find("=2000.0 W"), std::string::npos) << echo[0];
            EXPECT_NE(echo[1].find("100000.0"), std::string::npos) << echo[1];

            // B's first day follows B from its first step: no energy, values in force or
            // cycle of A's run carry over.
            ASSERT_TRUE(WaitUntil([&] { return model.Snapshot().m_time >= 20 * 250.0f; }));
            // Stopped after at least twenty steps of 250. B's cycle lasts 100000 hours, so it is
            // far from ended and the cycle count must be 0.
            Frame().Action(ID_CALC_RUN)->trigger();
            const CSoilState s = model.Snapshot();
            EXPECT_EQ(s.m_cycleCount, 0);
            EXPECT_EQ(s.m_prevCycleFloorHeat, 1.0f);
            EXPECT_EQ(s.m_power, 2000.0f);
            EXPECT_EQ(s.m_extTemp, -5.0f);
            EXPECT_EQ(s.m_schedIndex, 1);
            // The first step runs at the constructor's 0 W, every later one at 2000 W.
            const int steps = int(s.m_time / 250.0f);
            // Built up step by step with the sum rounded to float each time, because the
            // comparison is exact. With 20 steps, 19 of them add 500000 each and the result is
            // 9500000.
            float energy = 0.0f;
            for (int n = 1; n < steps; ++n)
                energy = float(double(energy) + double(2000.0f) * 250.0f);
            EXPECT_EQ(s.m_exchangerHeat, energy);
        }
        Frame().close();
        m_app.reset();
        // Removed last, once closing and destroying the application can no longer write to it, so
        // that the next case starts with no recent files.
        QFile::remove(m_settingsFile);
    }
}

// While New or Open asks for the schedule of the new study, the window behind the dialog shows
// no map of the study that is not initialised yet (a blue field under NaN texts): a blank view.
TEST_F(ShellTest, TheViewIsBlankWhileANewStudyAsksForItsSchedule) {
    const QString document = WriteFile("chantier.doc", "x");
    struct Case {
        const char* name;
        int command;
        std::vector<std::string> answers; // the document question first, for Open
    };
    const Case cases[] = {
        {"New", ID_FILE_NEW, {""}},
        {"Open of a file that is no study", ID_FILE_OPEN, {Str(document), ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start({}, Str(LongSchedule())));
        Frame().resize(600, 400);
        ProcessEventsFor(50);
        Frame().Action(ID_CALC_RUN)->trigger();
        QImage behind;
        // The hook runs while the command waits for its answer, which is the moment to see what
        // lies behind the dialog. Open asks twice, and only the schedule question is wanted; the
        // true in the wrapper is a filler that the test of the kind does not read.
        m_prompts.OnQuestion([&](const COpenQuestion& question) {
            if (IsScheduleQuestion({question, true}))
                behind = Frame().View().grab().toImage();
        });
        m_prompts.Answer(c.answers);
        Frame().Action(c.command)->trigger();
        // The hook holds a reference to behind, a local of this pass, so it is taken off before
        // that image goes.
        m_prompts.OnQuestion(nullptr);
        ASSERT_FALSE(behind.isNull());
        const QRgb first = behind.pixel(0, 0);
        int others = 0;
        for (int y = 0; y < behind.height(); ++y)
            for (int x = 0; x < behind.width(); ++x)
                others += behind.pixel(x, y) != first;
        EXPECT_EQ(others, 0);
        EXPECT_EQ(first, qRgb(255, 255, 255));
        Frame().close();
        m_app.reset();
        QFile::remove(m_settingsFile);
    }
}
