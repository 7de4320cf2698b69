#pragma once
// The application object: the profile and its recent-file list, the one document, the frame
// and its view, and the document commands (New, Open, Save, Save As, the recent files, print
// setup, about). Lives for the whole process, after the QApplication.

#include "ui/TepidorDoc.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CMainFrame;
class QPrinter;
class QSettings;
class UserPrompts;

// What the command line asks for: `tepidor [--schedule FILE] [DOCUMENT]`.
struct CCommandLineInfo {
    QString m_scheduleFile; // answers the first schedule question without the dialog
    QString m_fileName;     // a document to open instead of a new one
    bool m_showHelp = false;
};

// Parses the arguments after the program's name. False on bad usage, with the reason in error.
bool ParseCommandLine(const QStringList& arguments, CCommandLineInfo& info, QString& error);
// The usage text, in French.
QString CommandLineUsage();

class CTepidorApp : public QObject {
    Q_OBJECT
  public:
    // prompts answers the file choices and shows the messages; it must outlive the application.
    // The profile lives under kRegistryKey and "Tepidor", or in settingsFile when one is given.
    explicit CTepidorApp(UserPrompts& prompts, const QString& settingsFile = QString());
    ~CTepidorApp() override;

    // The start-up: profile, recent files, frame and view, the document the command line asks
    // for (which runs the view's start-up), then the window is shown. False ends the program.
    bool InitInstance(const CCommandLineInfo& commandLine);

    // Commands.
    void OnAppAbout();
    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    void OnFilePrintSetup();
    void OnOpenRecentFile(int index); // 0 is the most recent
    void OnAppExit();

    // Opens path as the document and runs the view's start-up. False, after a message, when the
    // file cannot be read; the document and the run are then left as they were.
    bool OpenDocumentFile(const QString& path);
    void AddToRecentFileList(const QString& path);
    const QStringList& RecentFiles() const { return m_recentFiles; }

    // Asked before a modified document is replaced or the window closes: save it, lose the
    // changes, or keep everything as it is. The default shows Qt's question; tests script it.
    enum class CSaveChanges { Save, Discard, Cancel };
    using SaveChangesQuestion = std::function<CSaveChanges(const QString& title)>;
    void SetSaveChangesQuestion(SaveChangesQuestion question) { m_askSaveChanges = std::move(question); }
    // True when the document may be replaced: it is not modified, or the person saved it or
    // chose to lose the changes.
    bool SaveModified();
    // The view changed the study: the document takes it and is modified.
    void OnStudyChanged();

    // The window's size and place, kept in the profile from one session to the next.
    void SaveWindowPlacement(const QByteArray& geometry);

    CTepidorDoc& Document() { return m_document; }
    CMainFrame* MainFrame() const { return m_frame.get(); }
    QPrinter& Printer();
    // The profile, for the window's display choices.
    QSettings& Settings() { return *m_settings; }

  private:
    void LoadStdProfileSettings(int recentCount);
    void SaveStdProfileSettings();
    // Saves to path, or asks for a name first when path is empty.
    bool DoSave(const QString& path);
    void InitialUpdateFrame();
    void UpdateFrameTitle();
    void ReportError(const QString& text);

    UserPrompts& m_prompts;
    std::unique_ptr<QSettings> m_settings;
    QStringList m_recentFiles;
    CTepidorDoc m_document;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<QPrinter> m_printer;
    SaveChangesQuestion m_askSaveChanges;
};
