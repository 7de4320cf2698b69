/*
 * Runs the program around one document and one window: parses the command line, starts the frame,
 * carries out the document commands and keeps the recent files and window placement in the
 * profile. New and Open pass through SaveModified, change the document, then retitle the frame and
 * hand the study to the view in InitialUpdateFrame. The study comes back from the view in
 * OnStudyChanged and again in DoSave just before writing. InitInstance has to come first, since it
 * creates the frame that these exchanges need.
 */
#include "ui/TepidorApp.h"

#include "platform/UserPrompts.h"
#include "ui/AboutDlg.h"
#include "ui/MainFrame.h"
#include "ui/Resources.h"
#include "ui/TepidorView.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSettings>

namespace {
const char* const kRecentGroup = "Recent File List";
const char* const kWindowPlacementKey = "Settings/WindowPlacement";

// Fields are counted from 0 and separated by line breaks; an index past the last gives an empty
// string. Field 0 serves as the profile's application name, the question's title and the end of
// the window title.
QString TemplateField(int index) {
    return LoadString(IDR_MAINFRAME).section(QLatin1Char('\n'), index, index);
}
} // namespace

// Starts from a blank info, so nothing of an earlier parse survives. Asking for help does not end
// the loop: a bad argument after it still makes the parse fail.
bool ParseCommandLine(const QStringList& arguments, CCommandLineInfo& info, QString& error) {
    info = CCommandLineInfo();
    bool onlyFiles = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!onlyFiles && argument == QLatin1String("--")) {
            // From here on a leading dash means nothing special: after "--", "-x" is a document
            // name.
            onlyFiles = true;
        } else if (!onlyFiles && (argument == QLatin1String("-h") || argument == QLatin1String("--help"))) {
            info.m_showHelp = true;
        } else if (!onlyFiles && argument == QLatin1String("--schedule")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                error = QStringLiteral("--schedule demande un nom de fichier");
                return false;
            }
            // Takes the next argument whatever it looks like, even one with a leading dash, and
            // steps over it so that it is not read again as the document. A repeated option
            // replaces the earlier file.
            info.m_scheduleFile = arguments[++i];
        } else if (!onlyFiles && argument.startsWith(QLatin1String("--schedule="))) {
            // sizeof counts the terminating zero: 12 - 1 = 11 characters skipped, so
            // "--schedule=a.txt" leaves "a.txt".
            info.m_scheduleFile = argument.mid(int(sizeof("--schedule=")) - 1);
            if (info.m_scheduleFile.isEmpty()) {
                error = QStringLiteral("--schedule demande un nom de fichier");
                return false;
            }
        } else if (!onlyFiles && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            error = QStringLiteral("option inconnue : %1").arg(argument);
            return false;
        } else if (!info.m_fileName.isEmpty()) {
            error = QStringLiteral("un seul document à la fois : %1").arg(argument);
            return false;
        } else {
            info.m_fileName = argument;
        }
    }
    return true;
}

QString CommandLineUsage() {
    return QStringLiteral("Usage : tepidor [--schedule FICHIER] [DOCUMENT]\n"
                          "  --schedule FICHIER  programme de chauffe du premier calcul, sans le demander\n"
                          "  DOCUMENT            ouvre cette étude (ou tout autre fichier, comme document vide)\n");
}

CTepidorApp::CTepidorApp(UserPrompts& prompts, const QString& settingsFile)
    : m_prompts(prompts),
      m_settings(settingsFile.isEmpty()
                     ? std::make_unique<QSettings>(QString::fromLatin1(kRegistryKey), TemplateField(0))
                     : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat)) {}

// Defined here, where the frame, printer and settings classes are complete, as unique_ptr needs to
// delete them; the header only declares them.
CTepidorApp::~CTepidorApp() = default;

bool CTepidorApp::SaveModified() {
    if (!m_document.IsModified())
        return true;
    // Cancel is the starting value, and below, a button other than Save or Discard also becomes
    // Cancel, so closing the question keeps the document.
    CSaveChanges answer = CSaveChanges::Cancel;
    if (m_askSaveChanges) {
        answer = m_askSaveChanges(m_document.GetTitle());
    } else {
        const auto button = QMessageBox::warning(
            m_frame.get(), TemplateField(0),
            QStringLiteral("Enregistrer les modifications de %1\u00a0?").arg(m_document.GetTitle()),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        answer = button == QMessageBox::Save      ? CSaveChanges::Save
                 : button == QMessageBox::Discard ? CSaveChanges::Discard
                                                  : CSaveChanges::Cancel;
    }
    if (answer == CSaveChanges::Save) {
        OnFileSave();
        // OnFileSave returns nothing, so the flag tells the outcome: a name choice given up or a
        // failed write leaves it set, and the document is not replaced.
        return !m_document.IsModified();
    }
    if (answer != CSaveChanges::Discard)
        return false;
    m_document.SetModifiedFlag(false); // the changes are given up: not asked about twice
    return true;
}

// The study is copied before the flag is set, so the document already holds the change when it is
// marked modified.
void CTepidorApp::OnStudyChanged() {
    if (m_frame)
        m_document.SetStudy(m_frame->View().CurrentStudy());
    m_document.SetModifiedFlag();
    UpdateFrameTitle();
}

QPrinter& CTepidorApp::Printer() {
    // Made on first use and then kept: page setup and the view work on this same object, which is
    // how the chosen settings reach the printing.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

// The order matters. The recent files are loaded before a document opens, because opening one
// rewrites the stored list from memory and would otherwise erase the earlier entries. The frame
// exists before New or Open, because InitialUpdateFrame does nothing without it. On failure the
// frame is destroyed and the window is never shown.
bool CTepidorApp::InitInstance(const CCommandLineInfo& commandLine) {
    // Hosting controls and the three-dimensional look need nothing with Qt; the profile's place
    // was fixed by the constructor.
    LoadStdProfileSettings(kRecentFileCount);

    // The document template: the document, then the frame, then the view inside it.
    m_document.OnNewDocument();
    m_frame = std::make_unique<CMainFrame>(*this, m_prompts);
    if (m_frame->OnCreate() != 0) {
        m_frame.reset();
        return false;
    }
    m_frame->View().SetPrinter(&Printer()); // so that print setup applies to printing

    if (commandLine.m_fileName.isEmpty()) {
        // The document was just made new and is unmodified, so no question is asked here.
        OnFileNew();
    } else if (!OpenDocumentFile(commandLine.m_fileName)) {
        m_frame.reset();
        return false;
    }

    // A placement Qt cannot use (another screen, a damaged profile) leaves the default size.
    m_frame->restoreGeometry(m_settings->value(QString::fromLatin1(kWindowPlacementKey)).toByteArray());
    m_frame->show();
    m_frame->update();
    return true;
}

void CTepidorApp::OnAppAbout() {
    CAboutDlg about(m_frame.get());
    about.exec();
}

void CTepidorApp::OnFileNew() {
    if (!SaveModified())
        return;
    m_document.OnNewDocument();
    UpdateFrameTitle();
    InitialUpdateFrame();
}

void CTepidorApp::OnFileOpen() {
    std::string path;
    // Any readable file opens, as a document without a study when it holds none.
    if (!m_prompts.ChooseFileToOpen({"Ouvrir une étude", {"Tous les fichiers", "*"}, CFileKind::Study}, path))
        return;
    OpenDocumentFile(QString::fromStdString(path));
}

// The document changes only once the file has been read and accepted, so the title, recent list
// and view are updated after the last point of failure.
bool CTepidorApp::OpenDocumentFile(const QString& path) {
    if (!SaveModified())
        return false;
    QString error;
    if (!m_document.OnOpenDocument(path, error)) {
        ReportError(QStringLiteral("Impossible d'ouvrir le document %1").arg(error));
        return false;
    }
    AddToRecentFileList(m_document.GetPathName());
    UpdateFrameTitle();
    InitialUpdateFrame();
    return true;
}

void CTepidorApp::OnOpenRecentFile(int index) {
    if (index < 0 || index >= m_recentFiles.size())
        return;
    // A copy, not a reference: saving or opening moves entries in the list while the path is still
    // needed.
    const QString path = m_recentFiles[index];
    // Kept in the list when the person keeps the document instead.
    if (!SaveModified() || OpenDocumentFile(path))
        return;
    // A file that can no longer be read leaves the list.
    m_recentFiles.removeAt(index);
    SaveStdProfileSettings();
    if (m_frame)
        m_frame->OnUpdateCmdUI();
}

void CTepidorApp::OnFileSave() {
    const QString& path = m_document.GetPathName();
    // A file that holds something other than a study would be lost: it is not saved over
    // without asking for a name.
    const QFileInfo info(path);
    // A missing or empty file has nothing to lose and is written directly; IsStudyFile, which
    // reads the file, is tried only after those two tests.
    if (path.isEmpty() || (info.exists() && info.size() > 0 && !IsStudyFile(path))) {
        DoSave(QString());
        return;
    }
    DoSave(path);
}

void CTepidorApp::OnFileSaveAs() {
    DoSave(QString());
}

bool CTepidorApp::DoSave(const QString& path) {
    // Copied because path may refer to the document's own path, which a successful save rewrites.
    QString target = path;
    if (target.isEmpty()) {
        const QString suggested =
            m_document.GetPathName().isEmpty() ? m_document.GetTitle() : m_document.GetPathName();
        const CSaveQuestion question{"Enregistrer l'étude",
                                     {{"Étude Tepidor", "*.toml"}},
                                     suggested.toStdString(),
                                     true,
                                     CFileKind::Study};
        std::string chosen;
        int type = 0;
        if (!m_prompts.ChooseFileToSave(question, chosen, type) || chosen.empty())
            return false;
        target = QString::fromStdString(chosen);
    }
    // Takes the study as the view holds it now, so the file matches the window.
    if (m_frame)
        m_document.SetStudy(m_frame->View().CurrentStudy());
    QString error;
    if (!m_document.OnSaveDocument(target, error)) {
        // The writer's own text says why, after the sentence the person looks for.
        ReportError(QStringLiteral("Impossible d'enregistrer le document %1\n%2").arg(target, error));
        return false;
    }
    AddToRecentFileList(m_document.GetPathName());
    UpdateFrameTitle();
    return true;
}

void CTepidorApp::OnFilePrintSetup() {
    QPageSetupDialog dialog(&Printer(), m_frame.get());
    dialog.exec();
}

void CTepidorApp::OnAppExit() {
    // QWidget::close sends a close event that the window may refuse, so the program does not
    // necessarily end here.
    if (m_frame)
        m_frame->close();
}

void CTepidorApp::AddToRecentFileList(const QString& path) {
    if (path.isEmpty())
        return;
    // Made absolute so that one file reached by different relative paths compares equal. Removing
    // before prepending moves a known file to the front: adding c to a, b, c gives c, a, b.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_recentFiles.removeAll(absolute);
    m_recentFiles.prepend(absolute);
    while (m_recentFiles.size() > kRecentFileCount)
        m_recentFiles.removeLast();
    SaveStdProfileSettings();
}

void CTepidorApp::SaveWindowPlacement(const QByteArray& geometry) {
    m_settings->setValue(QString::fromLatin1(kWindowPlacementKey), geometry);
}

void CTepidorApp::LoadStdProfileSettings(int recentCount) {
    m_recentFiles.clear();
    m_settings->beginGroup(QString::fromLatin1(kRecentGroup));
    for (int i = 1; i <= recentCount; ++i) {
        const QString path = m_settings->value(QStringLiteral("File%1").arg(i)).toString();
        // Skipping blanks and repeats closes the gaps: File1 = a, File2 missing and File3 = b load
        // as a, b.
        if (!path.isEmpty() && !m_recentFiles.contains(path))
            m_recentFiles.append(path);
    }
    m_settings->endGroup();
}

void CTepidorApp::SaveStdProfileSettings() {
    // Written at every change, so that a crash later loses no entry.
    m_settings->beginGroup(QString::fromLatin1(kRecentGroup));
    // Goes through all the slots, not just the filled ones: with two entries, File3 and above are
    // removed, or dropped files would come back at the next start.
    for (int i = 0; i < kRecentFileCount; ++i) {
        const QString key = QStringLiteral("File%1").arg(i + 1);
        if (i < m_recentFiles.size())
            m_settings->setValue(key, m_recentFiles[i]);
        else
            m_settings->remove(key);
    }
    // Without this the window placement key would be read and written inside the recent-file
    // group.
    m_settings->endGroup();
    m_settings->sync();
}

void CTepidorApp::InitialUpdateFrame() {
    if (!m_frame)
        return;
    m_frame->View().StartStudy(m_document.Study());
    m_frame->OnUpdateCmdUI();
}

void CTepidorApp::UpdateFrameTitle() {
    if (m_frame) {
        // "[*]" is where Qt shows the modified mark.
        m_frame->setWindowTitle(QStringLiteral("%1[*] - %2").arg(m_document.GetTitle(), TemplateField(0)));
        // Comes after the title, since Qt warns when a window is marked modified and its title has
        // no "[*]".
        m_frame->setWindowModified(m_document.IsModified());
    }
}

void CTepidorApp::ReportError(const QString& text) {
    m_prompts.ShowMessage(text.toStdString(), PromptButtons::Ok);
}
