#pragma once
// Command identifiers and the string table of the window. The numbers are those of the
// commands' resources; a command's string is its status-bar prompt, then "\n" and its tooltip.

#include <QString>

// Commands of the program's own (the view handles them).
constexpr int ID_CALC_RUN = 32771;
constexpr int ID_LOAD_SCHEDULE = 32772;
constexpr int ID_CALC_HYPOCAUST = 32773;
constexpr int ID_CALC_EXCHANGER = 32774;
// The pictures, charts and tables of a run.
constexpr int ID_VIEW_COLOR_BAR = 32775;
constexpr int ID_VIEW_CHARTS = 32776;
constexpr int ID_FILE_EXPORT_FIGURE = 32777;
constexpr int ID_FILE_EXPORT_DATA = 32778;
constexpr int ID_CALC_PERIODIC = 32779;
constexpr int ID_FILE_EXPORT_REPORT = 32780;
constexpr int ID_FILE_PRINT_FIGURE = 32781;

// Standard commands.
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 57604;
constexpr int ID_FILE_PRINT_SETUP = 57606;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_PRINT_PREVIEW = 57609;
constexpr int ID_FILE_MRU_FILE1 = 57616; // the four recent files are 57616 to 57619
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;

// Status-bar indicators.
constexpr int ID_INDICATOR_CAPS = 59137;
constexpr int ID_INDICATOR_NUM = 59138;
constexpr int ID_INDICATOR_SCRL = 59139;
// Our own pane, between the message pane and the indicators: the run's progress.
constexpr int ID_INDICATOR_PROGRESS = 59150;
// And the log the run writes.
constexpr int ID_INDICATOR_LOG = 59151;

// String table entries that are not command prompts.
constexpr int IDR_MAINFRAME = 128;  // document template string, menu, toolbar, icon
constexpr int IDR_TEPIDOTYPE = 129; // the document type's icon
constexpr int AFX_IDS_APP_TITLE = 57344;
constexpr int AFX_IDS_IDLEMESSAGE = 57345;

constexpr int kRecentFileCount = 4;

// The string of `id`, empty when the table has none.
QString LoadString(int id);
// The part of a command's string before the first "\n" (the status-bar prompt), and the part
// after it (the tooltip, empty when the string has no "\n").
QString CommandPrompt(int id);
QString CommandTooltip(int id);

// The registry key of the profile, and the application's names.
inline const char* const kRegistryKey = "Local AppWizard-Generated Applications";
inline const char* const kAppVersion = "1.0.0.1";

// Pictures: the nine toolbar images of the specified buttons in their order, then ours, and the two icons
// (128 the application, 129 the document type), each with its 32 x 32 and 16 x 16 image.
enum class CToolbarPicture {
    NewPage,
    OpenFolder,
    Diskette,
    Scissors,
    TwoPages,
    Clipboard,
    Printer,
    Question,
    Pause,
    ColorBar,
    Charts
};
class QIcon;
class QPixmap;
QPixmap ToolbarPicture(CToolbarPicture picture);
QIcon LoadIcon(int id);
