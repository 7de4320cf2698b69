// The status bar as a person reads it: the message pane (the idle text or the reading under the
// pointer, a reason that stays over them until the next command, a command's prompt over all for
// as long as the pointer is on it), the progress pane, and the menu bar opened from the keyboard.
#include "ShellFixture.h"
#include "ViewFixture.h"

#include "ui/Resources.h"

#include <vector>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

namespace {

std::string Str(const QString& text) {
    return text.toStdString();
}

const QString kReady = QStringLiteral("Prêt");
const QString kNoEndRow =
    QStringLiteral("Aucun calcul lancé : le programme de chauffe n'a pas de ligne de fin (999, 999)");

QLabel* MessagePane(CMainFrame& frame) {
    for (QLabel* label : frame.StatusBar()->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == frame.PaneText(0))
            return label;
    return nullptr;
}

// The message pane's pixels as the status bar draws them, and the same text drawn alone by a
// label of the same font and size on the status bar's background.
void RenderPane(CMainFrame& frame, QImage& drawn, QImage& alone) {
    QLabel* pane = MessagePane(frame);
    ASSERT_NE(pane, nullptr);
    drawn = frame.StatusBar()->grab().toImage().copy(pane->geometry());

    QWidget background;
    background.setPalette(frame.StatusBar()->palette());
    background.setAutoFillBackground(true);
    background.resize(pane->size());
    QLabel label(pane->text(), &background);
    label.setFont(pane->font());
    label.setAlignment(pane->alignment());
    label.setGeometry(0, 0, pane->width(), pane->height());
    alone = background.grab().toImage().convertToFormat(drawn.format());
}

void HoverMap(CTepidorView& view, const QPoint& point) {
    QMouseEvent move(QEvent::MouseMove, QPointF(point), view.mapToGlobal(QPointF(point)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
}

void LeaveMap(CTepidorView& view) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
}

} // namespace

TEST_F(ShellTest, AReasonForNoRunIsTheMessagePanesOnlyTextUntilTheNextCommand) {
    struct Case {
        const char* name;
        QByteArray file; // empty: the start-up dialog is cancelled
        QString reason;
    };
    const Case cases[] = {
        {"cancelled dialog", {}, QStringLiteral("Aucun calcul lancé : aucun programme de chauffe choisi")},
        {"no end row", "0,2000,-5\n6,0,-2.5\n24,0,999\n", kNoEndRow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string schedule =
            c.file.isEmpty() ? std::string() : WriteFile("sans-fin.txt", c.file).toStdString();
        ASSERT_TRUE(Start({}, schedule));
        Frame().resize(1000, 500); // room for the whole reason
        QApplication::processEvents();
        (void)Frame().View().grab(); // the map, as the first repaint draws it
        ASSERT_FALSE(Frame().View().IsRunning());
        EXPECT_EQ(Frame().PaneText(0), c.reason);
        EXPECT_TRUE(Frame().StatusBar()->currentMessage().isEmpty());
        QImage drawn, alone;
        RenderPane(Frame(), drawn, alone);
        EXPECT_EQ(drawn, alone) << "another text is drawn over the reason";

        // The pointer over a command, then away from it; over the map, then away.
        QAction* open = Frame().Action(ID_FILE_OPEN);
        open->showStatusText(Frame().ToolBar());
        EXPECT_EQ(Frame().PaneText(0), QStringLiteral("Ouvre un document existant"));
        QStatusTipEvent away{QString()};
        QApplication::sendEvent(Frame().ToolBar(), &away);
        EXPECT_EQ(Frame().PaneText(0), c.reason);
        HoverMap(Frame().View(), QPoint(10, 300));
        EXPECT_EQ(Frame().PaneText(0), c.reason) << "the map is most of the window";
        LeaveMap(Frame().View());
        EXPECT_EQ(Frame().PaneText(0), c.reason);
        RenderPane(Frame(), drawn, alone);
        EXPECT_EQ(drawn, alone);

        // A command is the person acting: the reason has been read (here the parameters
        // dialog, cancelled).
        Frame().View().SetParametersEditor([](CSoilParameters&) { return false; });
        Frame().Action(ID_CALC_HYPOCAUST)->trigger();
        EXPECT_EQ(Frame().PaneText(0), kReady);
        HoverMap(Frame().View(), QPoint(10, 300));
        EXPECT_TRUE(Frame().PaneText(0).startsWith(QStringLiteral("x = 0,"))) << Str(Frame().PaneText(0));
        LeaveMap(Frame().View());
        // A command that fails again says so again.
        Frame().Action(ID_CALC_RUN)->trigger();
        EXPECT_EQ(Frame().PaneText(0), c.reason);

        Frame().close();
        m_app.reset();
    }
}

TEST_F(ShellTest, StatusBarShowsReadyThenThePromptUnderThePointer) {
    ASSERT_TRUE(Start({}, LongSchedule().toStdString()));
    EXPECT_EQ(Frame().PaneText(0), kReady);
    Frame().Action(ID_FILE_OPEN)->showStatusText(Frame().ToolBar());
    EXPECT_EQ(Frame().PaneText(0), QStringLiteral("Ouvre un document existant"));
    Frame().Action(ID_CALC_RUN)->showStatusText(Frame().ToolBar());
    EXPECT_EQ(Frame().PaneText(0), QStringLiteral("Lancer Calcul"));
    // A command without a prompt gives the idle text back.
    Frame().Action(ID_LOAD_SCHEDULE)->showStatusText(Frame().ToolBar());
    EXPECT_EQ(Frame().PaneText(0), kReady);

    // The view's own messages land in the same pane.
    emit Frame().View().StatusMessage(QStringLiteral("Aucun calcul lancé"));
    EXPECT_EQ(Frame().PaneText(0), QStringLiteral("Aucun calcul lancé"));
}

TEST_F(ShellTest, AfterTheConvergenceNoticeTheStatusBarSaysReady) {
    ASSERT_TRUE(Start());
    CSoilModel& model = Frame().View().Model();
    Frame().View().Log().SetFile(Path("run.log").toStdString());
    // A short cycle over a ground warmer than the room converges within a few hundred steps.
    model.AddScheduleRow(0.0f, 0.0f, 10.0f);
    model.AddScheduleRow(0.1f, 999.0f, 999.0f);
    model.Initialize();
    model.SetField(std::vector<float>(model.State().m_T.Cells().size(), 30.0f));
    Frame().Action(ID_CALC_RUN)->trigger();
    ASSERT_TRUE(WaitUntil([&] {
        const auto messages = m_prompts.Messages();
        return !Frame().View().IsRunning() && !messages.empty() && messages.back() == "Convergé";
    }));
    ProcessEventsFor(100); // the worker's end reaches the window
    EXPECT_EQ(Frame().PaneText(0), kReady);
    EXPECT_EQ(Frame().PaneText(ID_INDICATOR_PROGRESS), QStringLiteral("Arrêté"));
}

TEST_F(ShellTest, ProgressAndReadingReachTheirPanesWithEachPicture) {
    ASSERT_TRUE(Start({}, LongSchedule().toStdString()));
    CTepidorView& view = Frame().View();
    ASSERT_TRUE(view.IsRunning());
    (void)view.grab(); // a picture, as the timer's repaint gives
    EXPECT_EQ(Frame().PaneText(ID_INDICATOR_PROGRESS), QStringLiteral("Cycle 0"));

    // The pointer over the map: the reading, in the message pane; a command's prompt covers it
    // while the pointer is on the command.
    const QPoint point(view.width() / 2, view.height() - 2);
    HoverMap(view, point);
    const QString reading = Frame().PaneText(0);
    EXPECT_TRUE(reading.startsWith(QStringLiteral("x = 8,"))) << Str(reading);
    EXPECT_EQ(reading, view.ReadingAt(point));
    Frame().Action(ID_FILE_OPEN)->showStatusText(Frame().ToolBar());
    EXPECT_EQ(Frame().PaneText(0), QStringLiteral("Ouvre un document existant"));
    QStatusTipEvent away{QString()};
    QApplication::sendEvent(Frame().ToolBar(), &away);
    EXPECT_EQ(Frame().PaneText(0), reading);
    LeaveMap(view);
    EXPECT_EQ(Frame().PaneText(0), kReady);

    // Stopped: said at once, without waiting for a picture.
    Frame().Action(ID_CALC_RUN)->trigger();
    EXPECT_EQ(Frame().PaneText(ID_INDICATOR_PROGRESS), QStringLiteral("Arrêté"));
    // Beside the lock indicators, at the right end of the bar.
    QLabel* progress = nullptr;
    for (QLabel* label : Frame().StatusBar()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Arrêté"))
            progress = label;
    ASSERT_NE(progress, nullptr);
    EXPECT_GT(progress->x(), Frame().StatusBar()->width() / 2);
}

TEST_F(ShellTest, F10OpensTheMenuBarAndTheArrowsReachEveryMenu) {
    ASSERT_TRUE(Start());
    Frame().activateWindow();
    QApplication::processEvents();
    QTest::keyClick(&Frame(), Qt::Key_F10);
    QAction* active = Frame().menuBar()->activeAction();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->text(), QStringLiteral("&Fichier"));
    const QStringList order = {QStringLiteral("&Edition"), QStringLiteral("&Affichage"),
                               QStringLiteral("Calculs ..."), QStringLiteral("&?")};
    for (const QString& next : order) {
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr) << next.toStdString();
        QTest::keyClick(popup, Qt::Key_Right);
        ASSERT_NE(Frame().menuBar()->activeAction(), nullptr);
        EXPECT_EQ(Frame().menuBar()->activeAction()->text(), next);
    }
    // "Hypocauste" is chosen from the keyboard: back to "Calculs ...", down, Enter.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Left);
    ASSERT_EQ(Frame().menuBar()->activeAction()->text(), QStringLiteral("Calculs ..."));
    QMenu* calc = Frame().menuBar()->activeAction()->menu();
    bool chosen = false;
    Frame().View().SetParametersEditor([](CSoilParameters&) { return false; });
    QObject::connect(Frame().Action(ID_CALC_HYPOCAUST), &QAction::triggered, [&chosen] { chosen = true; });
    for (int n = 0; n < 4 && calc->activeAction() != Frame().Action(ID_CALC_HYPOCAUST); ++n)
        QTest::keyClick(calc, Qt::Key_Down);
    QTest::keyClick(calc, Qt::Key_Return);
    EXPECT_TRUE(chosen);
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

// A long message (a path deep in folders) is drawn elided: the window neither widens nor is kept
// from narrowing, and the pane's text and tooltip are the whole message.
TEST_F(ShellTest, ALongMessageNeverWidensTheWindow) {
    ASSERT_TRUE(Start({}, LongSchedule().toStdString()));
    Frame().resize(800, 600);
    ProcessEventsFor(50);
    const int width = Frame().width();
    const int minimum = Frame().minimumSizeHint().width();
    const QString message = QStringLiteral("Données enregistrées : /") + QString(2000, QLatin1Char('d'));
    emit Frame().View().StatusMessage(message);
    ProcessEventsFor(50);
    EXPECT_EQ(Frame().width(), width);
    EXPECT_EQ(Frame().minimumSizeHint().width(), minimum);
    EXPECT_LE(Frame().minimumWidth(), minimum);
    EXPECT_EQ(Frame().PaneText(0), message);
    Frame().resize(500, 600);
    ProcessEventsFor(50);
    EXPECT_EQ(Frame().width(), 500);
}

// The progress pane's longest text, that of a run that does not converge, is cut in a narrow
// window rather than widen it, and kept whole. (Looked at after the layout and before the next
// repaint, which puts the pane's own text back.)
TEST_F(ShellTest, TheProgressPaneNeverWidensTheSmallestWindow) {
    ASSERT_TRUE(Start({}, LongSchedule().toStdString()));
    Frame().resize(1, 1); // clamped to the minimum
    ProcessEventsFor(50);
    const int smallest = Frame().minimumSizeHint().width();
    QLabel* progress = nullptr;
    for (QLabel* label : Frame().StatusBar()->findChildren<QLabel*>())
        if (label->text() == Frame().PaneText(ID_INDICATOR_PROGRESS))
            progress = label;
    ASSERT_NE(progress, nullptr);
    const QString text = QStringLiteral("Cycle 2000 — écart 0,42 % — pas de convergence après 2000 cycles");
    progress->setText(text);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(Frame().minimumSizeHint().width(), smallest);
    EXPECT_EQ(Frame().width(), smallest);
    EXPECT_EQ(Frame().PaneText(ID_INDICATOR_PROGRESS), text);
}
