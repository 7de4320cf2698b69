// The frame: menus, toolbar, accelerators, bars, status bar and lock indicators, about box.
#include "ShellFixture.h"
#include "ViewFixture.h"

#include "ui/AboutDlg.h"
#include "ui/ChartsDock.h"
#include "ui/Resources.h"

#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

namespace {

std::string Str(const QString& text) {
    return text.toStdString();
}

// One line per visible item: text|shortcut|on or off[|checked or unchecked], "-" a separator.
std::vector<std::string> Describe(QMenu* menu) {
    // The menu is never popped up, so the signal that refreshes its items is sent by hand before
    // they are read.
    emit menu->aboutToShow();
    std::vector<std::string> items;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            items.push_back("-");
            continue;
        }
        // shortcut() gives the first key only; the others have their own test. Without a shortcut
        // the middle field is empty, as in "&Quitter||on", and PortableText keeps the key names
        // the same on every platform and in every language.
        std::string item = Str(action->text()) + "|" +
                           Str(action->shortcut().toString(QKeySequence::PortableText)) +
                           (action->isEnabled() ? "|on" : "|off");
        if (action->isCheckable())
            item += action->isChecked() ? "|checked" : "|unchecked";
        items.push_back(item);
    }
    return items;
}

// The tooltip a toolbar button shows when the pointer rests on it, empty for none.
QString ShownTooltip(QWidget* button) {
    // A shown tooltip goes a moment after it is hidden.
    QToolTip::hideText();
    // Up to five seconds are allowed for the previous tip to go; if it were still up, its text
    // would pass for that of a button which has none.
    QElapsedTimer clock;
    clock.start();
    while (QToolTip::isVisible() && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The help event is made by hand with a point inside the button, so neither the real pointer
    // nor the usual delay matters.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(button, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The title is compared with its ampersand, as in "&Edition"; without a match the result is null.
QMenu* MenuNamed(CMainFrame& frame, const QString& title) {
    for (QAction* action : frame.menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

} // namespace

TEST_F(ShellTest, MenusHoldTheirItemsInOrderWithTextsShortcutsAndStates) {
    ASSERT_TRUE(Start());
    std::vector<std::string> titles;
    for (QAction* action : Frame().menuBar()->actions())
        titles.push_back(Str(action->text()));
    EXPECT_EQ(titles, (std::vector<std::string>{"&Fichier", "&Edition", "&Affichage", "Calculs ...", "&?"}));

    // States of an idle session: Start cancelled the schedule, so the run command is checked. The
    // empty recent list shows as the disabled "Fichier récent".
    const std::vector<std::pair<QString, std::vector<std::string>>> menus = {
        {"&Fichier",
         {"&Nouveau|Ctrl+N|on", "&Ouvrir...|Ctrl+O|on", "&Enregistrer|Ctrl+S|on", "En&registrer sous...||on",
          "-", "E&xporter||on", "-", "&Imprimer...|Ctrl+P|on", "Imprimer la fi&gure...||on",
          "Aperçu a&vant impression||on", "C&onfiguration de l'impression...||on", "-", "Fichier récent||off",
          "-", "&Quitter||on"}},
        {"&Edition",
         {"&Annuler|Ctrl+Z|off", "-", "&Couper|Ctrl+X|off", "&Copier|Ctrl+C|off", "C&oller|Ctrl+V|off"}},
        {"&Affichage",
         {"&Barre d'outils||on|checked", "Barre d'é&tat||on|checked", "-",
          "É&chelle des couleurs||on|unchecked", "&Graphiques||on|unchecked"}},
        {"Calculs ...",
         {"Lancer / arrêter le calcul|F5|on|checked", "-", "Hypocauste||on", "Régime périodique||on",
          "Echangeur air/sol||off"}},
        {"&?", {"&A propos de Tepidor...||on"}},
    };
    for (const auto& [title, items] : menus) {
        QMenu* menu = MenuNamed(Frame(), title);
        ASSERT_NE(menu, nullptr) << Str(title);
        EXPECT_EQ(Describe(menu), items) << Str(title);
    }
    // Describe does not go down into submenus, so the export menu, which is one plain line above,
    // is looked up and listed on its own.
    QMenu* exports = nullptr;
    for (QAction* action : MenuNamed(Frame(), QStringLiteral("&Fichier"))->actions())
        if (action->text() == QStringLiteral("E&xporter"))
            exports = action->menu();
    ASSERT_NE(exports, nullptr);
    EXPECT_EQ(Describe(exports),
              (std::vector<std::string>{"La &figure...||on", "Les &données...||on", "&Rapport HTML...||on"}));
}

TEST_F(ShellTest, AcceleratorsCarryEveryKeyOfTheirCommand) {
    ASSERT_TRUE(Start());
    // The order within a list matters: the first key is the one the menus show, the next ones are
    // alternatives such as Alt+Backspace for undo.
    const std::vector<std::pair<int, QStringList>> table = {
        {ID_FILE_NEW, {"Ctrl+N"}},
        {ID_FILE_OPEN, {"Ctrl+O"}},
        {ID_FILE_SAVE, {"Ctrl+S"}},
        {ID_FILE_PRINT, {"Ctrl+P"}},
        {ID_EDIT_UNDO, {"Ctrl+Z", "Alt+Backspace"}},
        {ID_EDIT_CUT, {"Ctrl+X", "Shift+Del"}},
        {ID_EDIT_COPY, {"Ctrl+C", "Ctrl+Ins"}},
        {ID_EDIT_PASTE, {"Ctrl+V", "Shift+Ins"}},
        {ID_NEXT_PANE, {"F6"}},
        {ID_PREV_PANE, {"Shift+F6"}},
        {ID_CALC_RUN, {"F5"}},
    };
    for (const auto& [id, keys] : table) {
        QAction* action = Frame().Action(id);
        ASSERT_NE(action, nullptr) << id;
        QStringList actual;
        for (const QKeySequence& key : action->shortcuts())
            actual.append(key.toString(QKeySequence::PortableText));
        EXPECT_EQ(Str(actual.join(' ')), Str(keys.join(' '))) << id;
        // Shortcuts must work with the bars hidden: the frame carries every command.
        EXPECT_TRUE(Frame().actions().contains(action)) << id;
    }
    // The pane keys have no handler.
    EXPECT_FALSE(Frame().Action(ID_NEXT_PANE)->isEnabled());
    EXPECT_FALSE(Frame().Action(ID_PREV_PANE)->isEnabled());
}

TEST_F(ShellTest, ToolbarHasTheTwelveSpecifiedItemsThenOursWithPicturesPromptsAndTooltips) {
    ASSERT_TRUE(Start());
    QToolBar* bar = Frame().ToolBar();
    struct CItem {
        int id; // 0: separator
        const char* prompt;
        const char* tooltip;
        bool enabled;
    };
    // Eleven buttons and four separators; an empty tooltip means that none may appear, as for the
    // schedule and run buttons. The first twelve entries are the specified ones, and our separator
    // and two display commands follow.
    const CItem expected[] = {
        {ID_FILE_NEW, "Crée un nouveau document", "Nouveau", true},
        {ID_LOAD_SCHEDULE, "", "", true},
        {ID_FILE_SAVE, "Enregistre le document actif", "Enregistrer", true},
        {0, "", "", true},
        {ID_EDIT_CUT, "Supprime la sélection et la place dans le Presse-papiers", "Couper", false},
        {ID_EDIT_COPY, "Copie la sélection et la place dans le Presse-papiers", "Copier", false},
        {ID_EDIT_PASTE, "Insère le contenu du Presse-papiers", "Coller", false},
        {0, "", "", true},
        {ID_FILE_PRINT, "Imprime le document actif", "Imprimer", true},
        {0, "", "", true},
        {ID_APP_ABOUT, "Donne le nom et la version du programme", "A propos de", true},
        {ID_CALC_RUN, "Lancer Calcul", "", true},
        {0, "", "", true},
        {ID_VIEW_COLOR_BAR, "Montre ou cache l'échelle des couleurs en °C sur le bord droit de la carte",
         "Échelle des couleurs", true},
        {ID_VIEW_CHARTS,
         "Montre ou cache les graphiques du calcul : bilan de chaque cycle, températures du dernier cycle",
         "Graphiques", true},
    };
    const QList<QAction*> actions = bar->actions();
    // An ASSERT, because the loop indexes both lists up to 14.
    ASSERT_EQ(actions.size(), 15);
    std::vector<QImage> pictures;
    for (int i = 0; i < 15; ++i) {
        const CItem& item = expected[i];
        QAction* action = actions[i];
        if (item.id == 0) {
            EXPECT_TRUE(action->isSeparator()) << i;
            continue;
        }
        // The same object and not just an equal one: the toolbar shares the frame's action, so a
        // state set on it reaches the menu and the button together.
        EXPECT_EQ(action, Frame().Action(item.id)) << i;
        EXPECT_EQ(Str(action->statusTip()), item.prompt) << i;
        EXPECT_EQ(Str(ShownTooltip(bar->widgetForAction(action))), item.tooltip) << i;
        EXPECT_EQ(action->isEnabled(), item.enabled) << i;
        EXPECT_EQ(bar->widgetForAction(action)->isEnabled(), item.enabled) << i;
        // QIcon may return a smaller picture than the one asked for but does not enlarge it, so
        // the size check also fails for a picture drawn too small.
        const QImage picture = action->icon().pixmap(QSize(16, 15)).toImage();
        EXPECT_EQ(picture.size(), QSize(16, 15)) << i;
        pictures.push_back(picture);
    }
    // Eleven pictures, no two alike.
    ASSERT_EQ(pictures.size(), 11u);
    for (size_t a = 0; a < pictures.size(); ++a)
        for (size_t b = a + 1; b < pictures.size(); ++b)
            EXPECT_NE(pictures[a], pictures[b]) << a << " " << b;

    EXPECT_EQ(bar->iconSize(), QSize(16, 15));
    EXPECT_TRUE(bar->isMovable());
    EXPECT_TRUE(bar->isFloatable());
    EXPECT_EQ(bar->allowedAreas(), Qt::AllToolBarAreas);
    EXPECT_EQ(Frame().toolBarArea(bar), Qt::TopToolBarArea);
    // The run button is checked while no run is going (the schedule question was cancelled).
    EXPECT_TRUE(Frame().Action(ID_CALC_RUN)->isChecked());
}

TEST_F(ShellTest, BarCommandsHideAndShowTheirBarWithACheckMark) {
    ASSERT_TRUE(Start());
    QMenu* menu = MenuNamed(Frame(), "&Affichage");
    for (int id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
        QWidget* bar = id == ID_VIEW_TOOLBAR ? static_cast<QWidget*>(Frame().ToolBar()) : Frame().StatusBar();
        QAction* action = Frame().Action(id);
        EXPECT_TRUE(bar->isVisible()) << id;
        EXPECT_TRUE(action->isChecked()) << id;

        action->trigger();
        EXPECT_FALSE(bar->isVisible()) << id;
        emit menu->aboutToShow();
        EXPECT_FALSE(action->isChecked()) << id;

        action->trigger();
        EXPECT_TRUE(bar->isVisible()) << id;
        emit menu->aboutToShow();
        EXPECT_TRUE(action->isChecked()) << id;
    }
    // A bar hidden some other way (a floating toolbar closed) loses its check mark too.
    Frame().ToolBar()->hide();
    EXPECT_FALSE(Frame().Action(ID_VIEW_TOOLBAR)->isChecked());
}

TEST_F(ShellTest, EditCommandsStayDisabledWhateverHappens) {
    ASSERT_TRUE(Start());
    const int edit[] = {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE};
    // The commands are put into the wrong state on purpose. Had they been left disabled, the
    // checks below would pass even if no refresh took place.
    for (int id : edit)
        Frame().Action(id)->setEnabled(true);
    emit MenuNamed(Frame(), "&Edition")->aboutToShow();
    for (int id : edit)
        EXPECT_FALSE(Frame().Action(id)->isEnabled()) << id;

    // The same again for the refresh that comes with New, where no menu opens; the toolbar's
    // buttons must follow too.
    for (int id : edit)
        Frame().Action(id)->setEnabled(true);
    m_prompts.Answer({""});
    Frame().Action(ID_FILE_NEW)->trigger();
    for (int id : edit) {
        EXPECT_FALSE(Frame().Action(id)->isEnabled()) << id;
        // Undo has no toolbar button, so widgetForAction gives null for it and the first half of
        // the condition skips it.
        EXPECT_FALSE(Frame().ToolBar()->widgetForAction(Frame().Action(id)) &&
                     Frame().ToolBar()->widgetForAction(Frame().Action(id))->isEnabled())
            << id;
    }
}

TEST_F(ShellTest, ARunStateChangeReportedByTheViewRefreshesTheCommands) {
    ASSERT_TRUE(Start());
    QAction* run = Frame().Action(ID_CALC_RUN);
    ASSERT_TRUE(run->isChecked()); // idle
    // Both states are falsified first and the signal is sent by hand without any change of run, so
    // what puts them right is the frame's answer to the signal.
    run->setChecked(false);
    Frame().Action(ID_CALC_EXCHANGER)->setEnabled(true);
    emit Frame().View().CommandStateChanged();
    EXPECT_TRUE(run->isChecked());
    EXPECT_FALSE(Frame().Action(ID_CALC_EXCHANGER)->isEnabled());
}

// Works on events and a plain structure, with no window. The x11 flag says whether the event's
// native modifiers are read for the state of the locks.
TEST(ShellLocks, KeyEventsFollowTheLocks) {
    struct CCase {
        const char* name;
        bool x11;
        QEvent::Type type;
        int key;
        quint32 native;
        CLockState before;
        CLockState after;
    };
    // Without x11, a press flips its own lock, while a release or a plain key leaves the state
    // alone, even with native bits set. With x11, 0x12 turns caps and num on and 0x01 turns both
    // off, while scroll keeps its earlier value. For caps pressed with 0x00, the bits say off and
    // the flip makes it on.
    const CCase cases[] = {
        {"caps press toggles on", false, QEvent::KeyPress, Qt::Key_CapsLock, 0, {}, {true, false, false}},
        {"caps press toggles off", false, QEvent::KeyPress, Qt::Key_CapsLock, 0, {true, false, false}, {}},
        {"caps release changes nothing", false, QEvent::KeyRelease, Qt::Key_CapsLock, 0, {}, {}},
        {"num press", false, QEvent::KeyPress, Qt::Key_NumLock, 0, {}, {false, true, false}},
        {"scroll press", false, QEvent::KeyPress, Qt::Key_ScrollLock, 0, {}, {false, false, true}},
        {"plain key without native state",
         false,
         QEvent::KeyPress,
         Qt::Key_A,
         0x12,
         {true, true, true},
         {true, true, true}},
        {"x11 state read on a plain key", true, QEvent::KeyPress, Qt::Key_A, 0x12, {}, {true, true, false}},
        {"x11 state clears",
         true,
         QEvent::KeyRelease,
         Qt::Key_A,
         0x01,
         {true, true, true},
         {false, false, true}},
        // The lock key's own event carries the state before the toggle.
        {"x11 caps press toggles", true, QEvent::KeyPress, Qt::Key_CapsLock, 0x00, {}, {true, false, false}},
    };
    for (const CCase& c : cases) {
        // The last argument is the native modifiers; the scan code and virtual key before it are
        // left at 0. The state is copied below because TrackLockKeys changes it in place.
        const QKeyEvent event(c.type, c.key, Qt::NoModifier, 0, 0, c.native);
        CLockState state = c.before;
        TrackLockKeys(event, c.x11, state);
        EXPECT_EQ(state.m_caps, c.after.m_caps) << c.name;
        EXPECT_EQ(state.m_num, c.after.m_num) << c.name;
        EXPECT_EQ(state.m_scroll, c.after.m_scroll) << c.name;
    }
}

TEST_F(ShellTest, LockIndicatorsShowTheirTextWhileTheLockIsOn) {
    ASSERT_TRUE(Start());
    // Key events reach the window handle before the widgets, and the handle exists only once the
    // window has been created natively, hence the check.
    QWindow* window = Frame().windowHandle();
    ASSERT_NE(window, nullptr);
    for (int id : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL})
        EXPECT_EQ(Str(Frame().PaneText(id)), "") << id;
    const std::pair<int, const char*> keys[] = {
        {Qt::Key_CapsLock, "MAJ"}, {Qt::Key_NumLock, "NUM"}, {Qt::Key_ScrollLock, "DEF"}};
    const int ids[] = {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
    // keys and ids run in parallel. A release follows each press to show that it does not flip the
    // lock back, so the text must still be there after both.
    for (int i = 0; i < 3; ++i) {
        QKeyEvent press(QEvent::KeyPress, keys[i].first, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, keys[i].first, Qt::NoModifier);
        QApplication::sendEvent(window, &press);
        QApplication::sendEvent(window, &release);
        EXPECT_EQ(Str(Frame().PaneText(ids[i])), keys[i].second);
    }
    // Sent to a widget inside the window, as a propagating key is, it is not counted again.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier);
    // Counted twice, caps would flip back off and its text would be empty.
    QApplication::sendEvent(&Frame().View(), &press);
    EXPECT_EQ(Str(Frame().PaneText(ID_INDICATOR_CAPS)), "MAJ");
}

TEST_F(ShellTest, AboutBoxShowsIconVersionAndOkAndIsSizedInDialogUnits) {
    ASSERT_TRUE(Start());
    CAboutDlg about(&Frame());
    EXPECT_EQ(Str(about.windowTitle()), "A propos de Tepidor");
    EXPECT_EQ(Str(about.m_text->text()), "Tepidor version 1.0");
    EXPECT_EQ(about.m_text->textFormat(), Qt::PlainText);
    EXPECT_EQ(Str(about.m_ok->text()), "OK");
    EXPECT_TRUE(about.m_ok->isDefault());
    ASSERT_FALSE(about.m_icon->pixmap().isNull());
    EXPECT_EQ(about.m_icon->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(about.m_icon->pixmap().toImage(), LoadIcon(IDR_MAINFRAME).pixmap(32, 32).toImage());

    // A horizontal dialog unit is a quarter of the font's average character width, a vertical one
    // an eighth of its height. For a font 8 wide and 16 high both are 2 pixels, and 235 x 55 units
    // make 470 x 110 pixels.
    const QFontMetrics metrics(QApplication::font());
    const double across = metrics.averageCharWidth() / 4.0;
    const double down = metrics.height() / 8.0;
    // Widget sizes and positions are whole pixels, so half a pixel is the largest difference that
    // rounding to the nearest can make.
    EXPECT_NEAR(about.width(), 235 * across, 0.5);
    EXPECT_NEAR(about.height(), 55 * down, 0.5);
    EXPECT_NEAR(about.m_ok->x(), 178 * across, 0.5);
    EXPECT_NEAR(about.m_ok->width(), 50 * across, 0.5);
    EXPECT_NEAR(about.m_text->y(), 10 * down, 0.5);
    EXPECT_NEAR(about.m_icon->x(), 11 * across, 0.5);

    about.show();
    about.m_ok->click();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST_F(ShellTest, AboutCommandRunsTheBoxModally) {
    ASSERT_TRUE(Start());
    QString shown;
    QElapsedTimer watchdog;
    watchdog.start();
    QTimer closer;
    // trigger() below does not return while the box is open, so the box is read and closed from
    // this timer, which fires inside the box's own event loop. The second branch keeps the test
    // from hanging: after ten seconds it closes whatever other modal window is up.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
            shown = box->windowTitle();
            box->m_ok->click();
        } else if (watchdog.elapsed() > 10000 && QApplication::activeModalWidget()) {
            QApplication::activeModalWidget()->close();
        }
    });
    closer.start(20);
    Frame().Action(ID_APP_ABOUT)->trigger();
    closer.stop();
    // The title stays empty if the box never became the active modal window.
    EXPECT_EQ(Str(shown), "A propos de Tepidor");
}

TEST_F(ShellTest, IconsAreOurTwoDrawingsInBothSizes) {
    for (int id : {IDR_MAINFRAME, IDR_TEPIDOTYPE}) {
        const QIcon icon = LoadIcon(id);
        // availableSizes tells what the icon really holds; pixmap alone would hide a missing 16 x
        // 16 by scaling the larger picture down.
        EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32))) << id;
        EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16))) << id;
    }
    EXPECT_NE(LoadIcon(IDR_MAINFRAME).pixmap(32, 32).toImage(),
              LoadIcon(IDR_TEPIDOTYPE).pixmap(32, 32).toImage());
}

// At the window's default size, with the charts shown, each chart has room for its labels; at
// the smallest size the map keeps a usable size (a pixel a cell of the default grid) inside the
// window, and the charts' dock gives way; the smallest window is no larger than with the
// dock's old minimum (490 x 320).
TEST_F(ShellTest, AtItsSmallestTheWindowKeepsAUsableMapAndTheDockGivesWay) {
    ASSERT_TRUE(Start({}, LongSchedule().toStdString()));
    // The dock starts hidden, and the handler is called directly to show it before any size is
    // measured.
    Frame().OnViewCharts();
    ASSERT_FALSE(Frame().ChartsDock()->isHidden());
    ProcessEventsFor(50);
    // The chart limits below are meant for this size, which is what a fresh profile gives; at
    // another size they would say nothing.
    ASSERT_EQ(Frame().size(), QSize(800, 600));
    for (QGraphicsView* chart : Frame().ChartsDock()->findChildren<QGraphicsView*>()) {
        EXPECT_GE(chart->width(), 240);
        EXPECT_GE(chart->height(), 200);
    }
    // Also guards the loop above, which would pass without a single check if no chart were found.
    EXPECT_EQ(Frame().ChartsDock()->findChildren<QGraphicsView*>().size(), 2);
    Frame().resize(1, 1); // clamped to the minimum
    ProcessEventsFor(100);
    // Widgets give their positions relative to their own parents, so the map and the dock are both
    // brought into the frame's coordinates before they are compared with its rectangle.
    const auto placed = [this](QWidget& widget) {
        return QRect(widget.mapTo(&Frame(), QPoint(0, 0)), widget.size());
    };
    const QRect map = placed(Frame().View());
    const QRect dock = placed(*Frame().ChartsDock());
    SCOPED_TRACE(testing::Message() << "window " << Frame().width() << " x " << Frame().height() << ", map "
                                    << map.width() << " x " << map.height() << ", dock " << dock.height());
    EXPECT_LE(Frame().width(), 490);
    EXPECT_LE(Frame().height(), 320);
    // No menu and no button behind a chevron.
    EXPECT_GE(Frame().width(), Frame().menuBar()->sizeHint().width());
    EXPECT_GE(Frame().width(), Frame().ToolBar()->sizeHint().width());
    EXPECT_TRUE(Frame().rect().contains(map));
    EXPECT_GE(map.width(), 150);
    EXPECT_GE(map.height(), 100);
    // Giving way means shrinking, not vanishing: the dock must stay visible, inside the window and
    // with some height left.
    EXPECT_TRUE(Frame().ChartsDock()->isVisible());
    EXPECT_TRUE(Frame().rect().contains(dock));
    EXPECT_GT(dock.height(), 0);
}
