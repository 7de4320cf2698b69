#pragma once
// The main window: the view as central widget, menu 128, toolbar 128 and the status bar with
// its message pane and lock indicators. Every command is one QAction shared by menu and
// toolbar; the update-UI handlers run whenever a menu is about to show, after each command,
// and when the view reports that its run state changed by itself.

#include <QMainWindow>

#include <map>

class CChartsDock;
class CElidedLabel;
class CTepidorApp;
class CTepidorView;
class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class UserPrompts;

// The three keyboard locks the status bar shows.
struct CLockState {
    bool m_caps = false;
    bool m_num = false;
    bool m_scroll = false;
};

// Follows the locks through key events. X11 gives the lock modifiers of the moment before each
// key event (nativeModifiers: 0x02 Caps Lock, 0x10 Num Lock); other platforms give nothing, so
// only the presses of the lock keys themselves are counted there. A lock key's own event
// carries the state before its toggle, so it toggles instead of reading the mask.
void TrackLockKeys(const QKeyEvent& event, bool x11Modifiers, CLockState& state);

class CMainFrame : public QMainWindow {
    Q_OBJECT
  public:
    CMainFrame(CTepidorApp& app, UserPrompts& prompts);
    ~CMainFrame() override;

    // Builds the toolbar, the status bar and the menus. 0 on success, -1 on failure.
    int OnCreate();

    CTepidorView& View() { return *m_view; }
    QAction* Action(int id) const; // nullptr for an id without a command
    QToolBar* ToolBar() const { return m_toolBar; }
    // Room for the whole menu bar and toolbar, as well as what the layout needs.
    QSize minimumSizeHint() const override;
    QStatusBar* StatusBar() const { return m_statusBar; }
    const CLockState& Locks() const { return m_locks; }
    // The text a status-bar pane shows now: the message pane, the progress pane
    // (ID_INDICATOR_PROGRESS), the log's (ID_INDICATOR_LOG), or an indicator's (empty when its lock is off).
    QString PaneText(int id) const;
    // A text that the message pane shows, instead of "Prêt" or the reading of the map under
    // the pointer, until the person gives the next command (why no run started, for instance);
    // empty gives them back. A command's prompt covers it while the pointer is on the command.
    void SetStandingMessage(const QString& text);

    // Runs every update-UI handler.
    void OnUpdateCmdUI();
    // Update-UI handlers of the frame's own.
    void OnUpdateEditCommand(QAction* action);
    void OnUpdateControlBarMenu(QAction* action);
    void OnUpdateRecentFileMenu();

    // Command handlers of the frame.
    void OnBarCheck(int id);
    void OnViewColorBar();
    void OnViewCharts();
    CChartsDock* ChartsDock() const { return m_chartsDock; }

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QAction* AddCommand(int id, const QString& text);
    template <class Receiver> void Route(int id, Receiver* receiver, void (Receiver::*handler)());
    void CreateMenus();
    void CreateChartsDock();
    bool CreateToolBar();
    bool CreateStatusBar();
    void UpdateIndicators();
    void UpdateMessagePane();
    void UpdateProgressPane();
    void ShowLogPath(const QString& path);

    CTepidorApp& m_app;
    CTepidorView* m_view;
    QStatusBar* m_statusBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    CChartsDock* m_chartsDock = nullptr;
    std::map<int, QAction*> m_actions;
    QMenu* m_fileMenu = nullptr;
    QAction* m_recentPlaceholder = nullptr; // "Fichier récent", greyed, while the list is empty
    QAction* m_recentSeparator = nullptr;   // the separator after the recent files
    QList<QAction*> m_recentActions;
    QLabel* m_messagePane = nullptr;
    QString m_standingText; // empty: the idle text
    QString m_promptText;   // the prompt of the command under the pointer
    QString m_readingText;  // the reading of the map under the pointer
    QLabel* m_progressPane = nullptr;
    CElidedLabel* m_logPane = nullptr;
    std::map<int, QLabel*> m_indicators;
    CLockState m_locks;
    bool m_x11Modifiers = false;
    bool m_closing = false;
};
