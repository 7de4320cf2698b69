#include "ui/MainFrame.h"

#include "ui/ChartsDock.h"
#include "ui/ElidedLabel.h"
#include "ui/Resources.h"
#include "ui/TepidorApp.h"
#include "ui/TepidorView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace {
constexpr quint32 kX11LockMask = 0x02; // Caps Lock
constexpr quint32 kX11Mod2Mask = 0x10; // Num Lock, on every usual keyboard map
constexpr int kMessagePane = 0;
constexpr int kIndicatorIds[] = {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
// The profile's entries of the window's display choices.
constexpr const char* kColorBarKey = "Affichage/EchelleCouleurs";
constexpr const char* kChartsKey = "Affichage/Graphiques";
} // namespace

// Follows the lock keys from key events alone, starting from whatever `state` holds. An event of a
// lock key toggles its state; under X11 an event of another key overwrites caps and num with what
// its modifiers say.
void TrackLockKeys(const QKeyEvent& event, bool x11Modifiers, CLockState& state) {
    const int key = event.key();
    const bool lockKey = key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock;
    if (!lockKey) {
        // This corrects a lock that was switched while another program had the keyboard: native
        // modifiers of 0x12 mean both are on. Scroll Lock is not read from a bit here and changes
        // only by its own key.
        if (x11Modifiers) {
            state.m_caps = (event.nativeModifiers() & kX11LockMask) != 0;
            state.m_num = (event.nativeModifiers() & kX11Mod2Mask) != 0;
        }
        return;
    }
    // One press is one toggle; the release or an auto-repeat would flip the state again. An X11
    // event carries the modifiers from before the key, so a lock key is counted rather than read.
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return;
    if (key == Qt::Key_CapsLock)
        state.m_caps = !state.m_caps;
    else if (key == Qt::Key_NumLock)
        state.m_num = !state.m_num;
    else
        state.m_scroll = !state.m_scroll;
}

// The bars wait for OnCreate, which can report failure where a constructor has no return value.
// The modifier bits have their X11 meaning only on the xcb platform, so elsewhere the locks follow
// their own keys alone.
CMainFrame::CMainFrame(CTepidorApp& app, UserPrompts& prompts)
    : m_app(app), m_view(new CTepidorView(prompts, this)),
      m_x11Modifiers(QGuiApplication::platformName() == QLatin1String("xcb")) {
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowIcon(LoadIcon(IDR_MAINFRAME));
    setCentralWidget(m_view);
    resize(800, 600);
}

CMainFrame::~CMainFrame() {
    if (qApp)
        qApp->removeEventFilter(this);
    // The dock's visibility changes as the window's children go: nothing of the frame's may run then.
    if (m_chartsDock != nullptr)
        m_chartsDock->disconnect(this);
}

int CMainFrame::OnCreate() {
    CreateMenus();
    if (!CreateToolBar())
        return -1;
    if (!CreateStatusBar())
        return -1;
    connect(m_view, &CTepidorView::StatusMessage, this, &CMainFrame::SetStandingMessage);
    connect(m_view, &CTepidorView::PointerReading, this, [this](const QString& text) {
        m_readingText = text;
        UpdateMessagePane();
    });
    connect(m_view, &CTepidorView::Drawn, this, &CMainFrame::UpdateProgressPane);
    connect(m_view, &CTepidorView::LogChanged, this, &CMainFrame::ShowLogPath);
    connect(m_view, &CTepidorView::StudyChanged, &m_app, &CTepidorApp::OnStudyChanged);
    connect(m_view, &CTepidorView::CommandStateChanged, this, &CMainFrame::OnUpdateCmdUI);
    m_view->SetColorBarShown(m_app.Settings().value(QString::fromLatin1(kColorBarKey), false).toBool());
    m_view->SetDocumentPathSource([this] { return m_app.Document().GetPathName().toStdString(); });
    CreateChartsDock();
    qApp->installEventFilter(this);
    OnUpdateCmdUI();
    return 0;
}

// Ids of recent files are positions in m_recentActions, which changes with the list; other ids are
// looked up in m_actions. The result is null for a recent entry beyond the list's end and for an
// unknown id.
QAction* CMainFrame::Action(int id) const {
    if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + kRecentFileCount) {
        const int index = id - ID_FILE_MRU_FILE1;
        return index < m_recentActions.size() ? m_recentActions[index] : nullptr;
    }
    const auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

QAction* CMainFrame::AddCommand(int id, const QString& text) {
    auto* action = new QAction(text, this);
    // OnUpdateControlBarMenu and eventFilter read the id back from the action.
    action->setData(id);
    action->setStatusTip(CommandPrompt(id));
    // A command string without "\n" has no tooltip: eventFilter keeps its button quiet, where Qt
    // would show the action's text.
    action->setToolTip(CommandTooltip(id));
    // The toolbar gives some of these actions an icon later; the menus stay text only.
    action->setIconVisibleInMenu(false);
    // On the frame too, so that the shortcuts work whichever bars are shown.
    addAction(action);
    // Connected first, so that a handler's own message outlives the command.
    connect(action, &QAction::triggered, this, [this] { SetStandingMessage(QString()); });
    m_actions[id] = action;
    return action;
}

// The action must have been made by AddCommand, whose own connection came first, so the full order
// is: message cleared, handler, refresh.
template <class Receiver> void CMainFrame::Route(int id, Receiver* receiver, void (Receiver::*handler)()) {
    // Connected in this order, the handler runs before the update-UI handlers.
    connect(Action(id), &QAction::triggered, receiver, handler);
    connect(Action(id), &QAction::triggered, this, &CMainFrame::OnUpdateCmdUI);
}

void CMainFrame::CreateMenus() {
    struct CCommand {
        int id;
        const char* text;
        const char* shortcuts; // ";"-separated, the first is the one the menu shows
    };
    // Schedule loading has no menu item; its text only names the toolbar button.
    static const CCommand commands[] = {
        {ID_FILE_NEW, "&Nouveau", "Ctrl+N"},
        {ID_FILE_OPEN, "&Ouvrir...", "Ctrl+O"},
        {ID_FILE_SAVE, "&Enregistrer", "Ctrl+S"},
        {ID_FILE_SAVE_AS, "En&registrer sous...", ""},
        {ID_FILE_EXPORT_FIGURE, "La &figure...", ""},
        {ID_FILE_EXPORT_DATA, "Les &données...", ""},
        {ID_FILE_EXPORT_REPORT, "&Rapport HTML...", ""},
        {ID_FILE_PRINT_FIGURE, "Imprimer la fi&gure...", ""},
        {ID_FILE_PRINT, "&Imprimer...", "Ctrl+P"},
        {ID_FILE_PRINT_PREVIEW, "Aperçu a&vant impression", ""},
        {ID_FILE_PRINT_SETUP, "C&onfiguration de l'impression...", ""},
        {ID_FILE_MRU_FILE1, "Fichier récent", ""},
        {ID_APP_EXIT, "&Quitter", ""},
        {ID_EDIT_UNDO, "&Annuler", "Ctrl+Z;Alt+Backspace"},
        {ID_EDIT_CUT, "&Couper", "Ctrl+X;Shift+Del"},
        {ID_EDIT_COPY, "&Copier", "Ctrl+C;Ctrl+Ins"},
        {ID_EDIT_PASTE, "C&oller", "Ctrl+V;Shift+Ins"},
        {ID_VIEW_TOOLBAR, "&Barre d'outils", ""},
        {ID_VIEW_STATUS_BAR, "Barre d'é&tat", ""},
        {ID_VIEW_COLOR_BAR, "É&chelle des couleurs", ""},
        {ID_VIEW_CHARTS, "&Graphiques", ""},
        {ID_CALC_HYPOCAUST, "Hypocauste", ""},
        {ID_CALC_PERIODIC, "Régime périodique", ""},
        {ID_CALC_EXCHANGER, "Echangeur air/sol", ""},
        {ID_APP_ABOUT, "&A propos de Tepidor...", ""},
        {ID_CALC_RUN, "Lancer / arrêter le calcul", "F5"},
        {ID_LOAD_SCHEDULE, "Charger un programme de chauffe", ""},
        {ID_NEXT_PANE, "", "F6"},
        {ID_PREV_PANE, "", "Shift+F6"},
    };
    for (const CCommand& command : commands) {
        QAction* action = AddCommand(command.id, QString::fromUtf8(command.text));
        QList<QKeySequence> keys;
        for (const QString& key :
             QString::fromLatin1(command.shortcuts).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            keys.append(QKeySequence(key, QKeySequence::PortableText));
        action->setShortcuts(keys);
    }
    m_recentPlaceholder = m_actions[ID_FILE_MRU_FILE1];
    m_actions.erase(ID_FILE_MRU_FILE1);
    m_recentPlaceholder->setEnabled(false);
    // The panes of a split window: this frame has none, so the keys do nothing.
    Action(ID_NEXT_PANE)->setEnabled(false);
    Action(ID_PREV_PANE)->setEnabled(false);
    Action(ID_VIEW_TOOLBAR)->setCheckable(true);
    Action(ID_VIEW_STATUS_BAR)->setCheckable(true);
    Action(ID_VIEW_COLOR_BAR)->setCheckable(true);
    Action(ID_VIEW_CHARTS)->setCheckable(true);
    Action(ID_CALC_RUN)->setCheckable(true);

    m_fileMenu = menuBar()->addMenu(QStringLiteral("&Fichier"));
    m_fileMenu->addActions(
        {Action(ID_FILE_NEW), Action(ID_FILE_OPEN), Action(ID_FILE_SAVE), Action(ID_FILE_SAVE_AS)});
    m_fileMenu->addSeparator();
    QMenu* exports = m_fileMenu->addMenu(QStringLiteral("E&xporter"));
    exports->addActions({Action(ID_FILE_EXPORT_FIGURE), Action(ID_FILE_EXPORT_DATA), Action(ID_FILE_EXPORT_REPORT)});
    m_fileMenu->addSeparator();
    m_fileMenu->addActions({Action(ID_FILE_PRINT), Action(ID_FILE_PRINT_FIGURE), Action(ID_FILE_PRINT_PREVIEW),
                            Action(ID_FILE_PRINT_SETUP)});
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_recentPlaceholder);
    m_recentSeparator = m_fileMenu->addSeparator();
    m_fileMenu->addAction(Action(ID_APP_EXIT));

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edition"));
    edit->addAction(Action(ID_EDIT_UNDO));
    edit->addSeparator();
    edit->addActions({Action(ID_EDIT_CUT), Action(ID_EDIT_COPY), Action(ID_EDIT_PASTE)});

    QMenu* view = menuBar()->addMenu(QStringLiteral("&Affichage"));
    view->addActions({Action(ID_VIEW_TOOLBAR), Action(ID_VIEW_STATUS_BAR)});
    view->addSeparator();
    view->addActions({Action(ID_VIEW_COLOR_BAR), Action(ID_VIEW_CHARTS)});

    QMenu* calc = menuBar()->addMenu(QStringLiteral("Calculs ..."));
    // The run from the keyboard and the menu too, the same command as the toolbar's button.
    calc->addAction(Action(ID_CALC_RUN));
    calc->addSeparator();
    calc->addActions({Action(ID_CALC_HYPOCAUST), Action(ID_CALC_PERIODIC), Action(ID_CALC_EXCHANGER)});

    QMenu* help = menuBar()->addMenu(QStringLiteral("&?"));
    help->addAction(Action(ID_APP_ABOUT));

    for (QMenu* menu : {m_fileMenu, edit, view, calc, help})
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::OnUpdateCmdUI);
    // F10 opens the menu bar at its first menu; the arrow keys go on from there, to "Calculs
    // ..." too, which has no mnemonic.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        if (!menuBar()->isHidden() && !menuBar()->actions().isEmpty())
            menuBar()->setActiveAction(menuBar()->actions().first());
    });

    Route(ID_FILE_NEW, &m_app, &CTepidorApp::OnFileNew);
    Route(ID_FILE_OPEN, &m_app, &CTepidorApp::OnFileOpen);
    Route(ID_FILE_SAVE, &m_app, &CTepidorApp::OnFileSave);
    Route(ID_FILE_SAVE_AS, &m_app, &CTepidorApp::OnFileSaveAs);
    Route(ID_FILE_PRINT_SETUP, &m_app, &CTepidorApp::OnFilePrintSetup);
    Route(ID_APP_EXIT, &m_app, &CTepidorApp::OnAppExit);
    Route(ID_APP_ABOUT, &m_app, &CTepidorApp::OnAppAbout);
    Route(ID_FILE_PRINT, m_view, &CTepidorView::OnFilePrint);
    Route(ID_FILE_PRINT_PREVIEW, m_view, &CTepidorView::OnFilePrintPreview);
    Route(ID_CALC_RUN, m_view, &CTepidorView::OnCalcRun);
    Route(ID_LOAD_SCHEDULE, m_view, &CTepidorView::OnLoadSchedule);
    Route(ID_CALC_HYPOCAUST, m_view, &CTepidorView::OnCalcHypocaust);
    Route(ID_CALC_PERIODIC, m_view, &CTepidorView::OnCalcPeriodic);
    Route(ID_CALC_EXCHANGER, m_view, &CTepidorView::OnCalcExchanger);
    Route(ID_FILE_EXPORT_FIGURE, m_view, &CTepidorView::OnFileExportFigure);
    Route(ID_FILE_EXPORT_DATA, m_view, &CTepidorView::OnFileExportData);
    Route(ID_FILE_EXPORT_REPORT, m_view, &CTepidorView::OnFileExportReport);
    Route(ID_FILE_PRINT_FIGURE, m_view, &CTepidorView::OnFilePrintFigure);
    Route(ID_VIEW_COLOR_BAR, this, &CMainFrame::OnViewColorBar);
    Route(ID_VIEW_CHARTS, this, &CMainFrame::OnViewCharts);
    connect(Action(ID_VIEW_TOOLBAR), &QAction::triggered, this, [this] { OnBarCheck(ID_VIEW_TOOLBAR); });
    connect(Action(ID_VIEW_STATUS_BAR), &QAction::triggered, this,
            [this] { OnBarCheck(ID_VIEW_STATUS_BAR); });
}

bool CMainFrame::CreateToolBar() {
    m_toolBar = new QToolBar(QStringLiteral("Barre d'outils"), this);
    m_toolBar->setObjectName(QStringLiteral("AFX_IDW_TOOLBAR"));
    m_toolBar->setIconSize(QSize(16, 15));
    m_toolBar->setMovable(true);
    m_toolBar->setFloatable(true);
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);

    struct CButton {
        int id; // 0: a separator
        CToolbarPicture picture;
    };
    static const CButton buttons[] = {
        {ID_FILE_NEW, CToolbarPicture::NewPage},
        {ID_LOAD_SCHEDULE, CToolbarPicture::OpenFolder},
        {ID_FILE_SAVE, CToolbarPicture::Diskette},
        {0, {}},
        {ID_EDIT_CUT, CToolbarPicture::Scissors},
        {ID_EDIT_COPY, CToolbarPicture::TwoPages},
        {ID_EDIT_PASTE, CToolbarPicture::Clipboard},
        {0, {}},
        {ID_FILE_PRINT, CToolbarPicture::Printer},
        {0, {}},
        {ID_APP_ABOUT, CToolbarPicture::Question},
        {ID_CALC_RUN, CToolbarPicture::Pause},
        // Ours, after the specified buttons.
        {0, {}},
        {ID_VIEW_COLOR_BAR, CToolbarPicture::ColorBar},
        {ID_VIEW_CHARTS, CToolbarPicture::Charts},
    };
    for (const CButton& button : buttons) {
        if (button.id == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        const QPixmap picture = ToolbarPicture(button.picture);
        if (picture.isNull())
            return false;
        QAction* action = Action(button.id);
        action->setIcon(QIcon(picture));
        m_toolBar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    connect(m_toolBar, &QToolBar::visibilityChanged, this, &CMainFrame::OnUpdateCmdUI);
    return true;
}

bool CMainFrame::CreateStatusBar() {
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("AFX_IDW_STATUS_BAR"));
    // The one text of the message pane: prompts come to this label too (event), never as
    // the status bar's own temporary message, which would be drawn over it.
    // Elided: a long path in a message must never widen the window.
    m_messagePane = new CElidedLabel(Qt::ElideRight, m_statusBar);
    m_messagePane->setText(LoadString(AFX_IDS_IDLEMESSAGE));
    m_statusBar->addWidget(m_messagePane, 1);
    // The log's path, always in sight: the middle of a long path gives way first.
    m_logPane = new CElidedLabel(Qt::ElideMiddle, m_statusBar);
    m_logPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_logPane->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_logPane->SetHintWidth(m_logPane->fontMetrics().averageCharWidth() * 40);
    m_statusBar->addPermanentWidget(m_logPane);
    ShowLogPath(QString());
    // Whole while there is room; in a narrow window its longer texts ("pas de convergence...")
    // are cut rather than widen it.
    auto* progress = new CElidedLabel(Qt::ElideRight, m_statusBar);
    progress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    progress->SetHintWidth(std::numeric_limits<int>::max());
    m_progressPane = progress;
    m_progressPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_statusBar->addPermanentWidget(m_progressPane);
    for (int id : kIndicatorIds) {
        auto* pane = new QLabel(m_statusBar);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        // The pane keeps the width of its text while the lock is off and the text hidden.
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(LoadString(id)) + 8);
        m_statusBar->addPermanentWidget(pane);
        m_indicators[id] = pane;
    }
    setStatusBar(m_statusBar);
    UpdateIndicators();
    return true;
}

QString CMainFrame::PaneText(int id) const {
    if (id == kMessagePane)
        return m_messagePane->text();
    if (id == ID_INDICATOR_PROGRESS)
        return m_progressPane->text();
    if (id == ID_INDICATOR_LOG)
        return m_logPane->text();
    const auto found = m_indicators.find(id);
    return found == m_indicators.end() ? QString() : found->second->text();
}

// A lock that is off empties its pane rather than hiding it, so the neighbouring panes do not
// move.
void CMainFrame::UpdateIndicators() {
    const bool on[] = {m_locks.m_caps, m_locks.m_num, m_locks.m_scroll};
    for (int i = 0; i < 3; ++i)
        m_indicators[kIndicatorIds[i]]->setText(on[i] ? LoadString(kIndicatorIds[i]) : QString());
}

// An empty text withdraws the message and lets the pointer reading or the idle text through again.
void CMainFrame::SetStandingMessage(const QString& text) {
    m_standingText = text;
    UpdateMessagePane();
}

// The three texts are stored apart and ranked here: command prompt, standing message, pointer
// reading, idle text. When the pointer leaves a command, the standing message therefore returns
// without being set anew.
void CMainFrame::UpdateMessagePane() {
    // The map fills most of the window: a reading over a standing text would hide it as long
    // as the pointer rests on the map.
    const QString& shown = !m_promptText.isEmpty()     ? m_promptText
                           : !m_standingText.isEmpty() ? m_standingText
                           : !m_readingText.isEmpty()  ? m_readingText
                                                       : LoadString(AFX_IDS_IDLEMESSAGE);
    m_messagePane->setText(shown);
}

void CMainFrame::ShowLogPath(const QString& path) {
    m_logPane->setText(path.isEmpty() ? QStringLiteral("Journal : aucun")
                                      : QStringLiteral("Journal : ") + QDir::toNativeSeparators(path));
}

void CMainFrame::UpdateProgressPane() {
    m_progressPane->setText(m_view->ProgressText());
}

void CMainFrame::OnUpdateCmdUI() {
    UpdateProgressPane();
    m_view->OnUpdateCalcRun(Action(ID_CALC_RUN));
    m_view->OnUpdateCalcHypocaust(Action(ID_CALC_HYPOCAUST));
    m_view->OnUpdateCalcPeriodic(Action(ID_CALC_PERIODIC));
    m_view->OnUpdateCalcExchanger(Action(ID_CALC_EXCHANGER));
    for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE})
        OnUpdateEditCommand(Action(id));
    OnUpdateControlBarMenu(Action(ID_VIEW_TOOLBAR));
    OnUpdateControlBarMenu(Action(ID_VIEW_STATUS_BAR));
    Action(ID_VIEW_COLOR_BAR)->setChecked(m_view->ColorBarShown());
    Action(ID_VIEW_CHARTS)->setChecked(m_chartsDock != nullptr && !m_chartsDock->isHidden());
    OnUpdateRecentFileMenu();
}

void CMainFrame::CreateChartsDock() {
    m_chartsDock = new CChartsDock(this);
    addDockWidget(Qt::BottomDockWidgetArea, m_chartsDock);
    m_chartsDock->setVisible(m_app.Settings().value(QString::fromLatin1(kChartsKey), false).toBool());
    // Each repaint of the map brings the charts up to date; a hidden dock waits until shown.
    connect(m_view, &CTepidorView::Drawn, this, [this] {
        if (!m_chartsDock->isHidden())
            m_chartsDock->Refresh(m_view->Tables());
    });
    connect(m_view, &CTepidorView::TablesReset, m_chartsDock, &CChartsDock::Clear);
    // Its own close button too.
    connect(m_chartsDock, &QDockWidget::visibilityChanged, this, &CMainFrame::OnUpdateCmdUI);
}

void CMainFrame::OnViewCharts() {
    const bool shown = m_chartsDock->isHidden();
    m_chartsDock->setVisible(shown);
    if (shown)
        m_chartsDock->Refresh(m_view->Tables());
    m_app.Settings().setValue(QString::fromLatin1(kChartsKey), shown);
}

void CMainFrame::OnViewColorBar() {
    const bool shown = !m_view->ColorBarShown();
    m_view->SetColorBarShown(shown);
    m_app.Settings().setValue(QString::fromLatin1(kColorBarKey), shown);
}

void CMainFrame::OnUpdateEditCommand(QAction* action) {
    // Nothing in the program handles the edit commands.
    action->setEnabled(false);
}

void CMainFrame::OnUpdateControlBarMenu(QAction* action) {
    const QWidget* bar =
        action->data().toInt() == ID_VIEW_TOOLBAR ? static_cast<QWidget*>(m_toolBar) : m_statusBar;
    // isHidden tells whether the bar itself was hidden. isVisible would also be false while the
    // whole window is not shown, and the mark would be lost.
    action->setChecked(bar && !bar->isHidden());
}

void CMainFrame::OnBarCheck(int id) {
    QWidget* bar = id == ID_VIEW_TOOLBAR ? static_cast<QWidget*>(m_toolBar) : m_statusBar;
    // The bar's own state decides, not the action's mark, which Qt has already flipped: a hidden
    // bar is shown and a shown one hidden.
    bar->setVisible(bar->isHidden());
    OnUpdateCmdUI();
}

// Runs at each refresh, so it first builds the wanted texts and leaves the menu alone when they
// match the present entries.
void CMainFrame::OnUpdateRecentFileMenu() {
    const QStringList& files = m_app.RecentFiles();
    QStringList texts;
    for (int i = 0; i < files.size(); ++i) {
        // Cutting in the middle keeps the start of the path and the file's name. It comes before
        // the doubling below, so that no doubled sign is split.
        QString shown =
            m_fileMenu->fontMetrics().elidedText(QDir::toNativeSeparators(files[i]), Qt::ElideMiddle, 400);
        // A single & would be taken as a mnemonic: "A&B" has to become "A&&B" to show as written.
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        // The digit becomes the entry's mnemonic. The path goes in last, so a "%1" inside it is
        // not taken for a placeholder.
        texts.append(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
    }
    bool same = texts.size() == m_recentActions.size();
    // The sizes were compared first, so the index is valid in both lists.
    for (int i = 0; same && i < texts.size(); ++i)
        same = m_recentActions[i]->text() == texts[i];
    if (same)
        return;

    // An entry may be the very action being triggered: let it finish before it goes.
    for (QAction* action : m_recentActions) {
        m_fileMenu->removeAction(action);
        action->deleteLater();
    }
    m_recentActions.clear();
    m_recentPlaceholder->setVisible(texts.isEmpty());
    for (int i = 0; i < texts.size(); ++i) {
        auto* action = new QAction(texts[i], this);
        action->setData(ID_FILE_MRU_FILE1 + i);
        action->setStatusTip(CommandPrompt(ID_FILE_MRU_FILE1 + i));
        m_fileMenu->insertAction(m_recentSeparator, action);
        // Does by hand what AddCommand and Route do for the fixed commands, in the same order. It
        // holds the position, not the path; opening may reorder the list, and the refresh then
        // rebuilds the entries.
        connect(action, &QAction::triggered, this, [this, i] {
            SetStandingMessage(QString());
            m_app.OnOpenRecentFile(i);
            OnUpdateCmdUI();
        });
        m_recentActions.append(action);
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The view's wait for its worker processes events: a second close may arrive during it.
    if (m_closing) {
        event->ignore();
        return;
    }
    if (!m_app.SaveModified()) {
        event->ignore();
        return;
    }
    m_closing = true;
    m_view->OnDestroy();
    m_closing = false;
    m_app.SaveWindowPlacement(saveGeometry());
    // The dock's own close button hides it without a command.
    if (m_chartsDock != nullptr)
        m_app.Settings().setValue(QString::fromLatin1(kChartsKey), !m_chartsDock->isHidden());
    event->accept();
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        // The pointer entered a command (its prompt) or left it (an empty tip).
        m_promptText = static_cast<QStatusTipEvent*>(event)->tip();
        UpdateMessagePane();
        return true;
    }
    if (event->type() == QEvent::LayoutRequest) {
        const bool handled = QMainWindow::event(event);
        // The layout's own minimum has just been set; the bars' may be wider.
        if (const int width = minimumSizeHint().width(); width != minimumWidth())
            setMinimumWidth(width);
        return handled;
    }
    return QMainWindow::event(event);
}

QSize CMainFrame::minimumSizeHint() const {
    // Qt's own smallest window puts menus and toolbar buttons behind a chevron: the menu bar,
    // and the toolbar along the top or the bottom, keep their whole width.
    QSize size = QMainWindow::minimumSizeHint();
    if (!menuBar()->isHidden())
        size.setWidth(std::max(size.width(), menuBar()->sizeHint().width()));
    if (m_toolBar != nullptr && !m_toolBar->isHidden() && !m_toolBar->isFloating() &&
        m_toolBar->orientation() == Qt::Horizontal)
        size.setWidth(std::max(size.width(), m_toolBar->sizeHint().width()));
    return size;
}

// Sees the events of all the application's objects. Only an unwanted tooltip is stopped; key
// events are looked at and passed on.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* button = qobject_cast<QToolButton*>(watched);
        const QAction* action = button ? button->defaultAction() : nullptr;
        // A tool button may belong to something else, whose data is not a command id. Looking the
        // id up and comparing the actions picks out this frame's commands.
        if (action && Action(action->data().toInt()) == action &&
            CommandTooltip(action->data().toInt()).isEmpty()) {
            // Removes a tip still showing from the button that the pointer has just left.
            QToolTip::hideText();
            return true;
        }
    }
    // A key event reaches the window first, then each widget it propagates to: counting it at
    // the window counts it once.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        watched->isWindowType()) {
        TrackLockKeys(*static_cast<QKeyEvent*>(event), m_x11Modifiers, m_locks);
        UpdateIndicators();
    }
    return QMainWindow::eventFilter(watched, event);
}
