// tepidor: the window. `tepidor [--schedule FILE] [DOCUMENT]`.
#include "ui/MainFrame.h"
#include "ui/QtPrompts.h"
#include "ui/Resources.h"
#include "ui/TepidorApp.h"

#include <QApplication>

#include <cstdio>

// Gives the Qt application its identity, reads the command line, then builds the app on one
// prompts object and enters the event loop. A command line that does not parse ends with 64 and
// the usage on stderr, a help request with 0, both before the app is built.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(kRegistryKey));
    QApplication::setApplicationName(LoadString(AFX_IDS_APP_TITLE));
    QApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));
    QApplication::setWindowIcon(LoadIcon(IDR_MAINFRAME));
    InstallFrenchTranslations(application);

    CCommandLineInfo commandLine;
    QString error;
    if (!ParseCommandLine(QApplication::arguments().mid(1), commandLine, error)) {
        std::fprintf(stderr, "tepidor : %s\n%s", error.toLocal8Bit().constData(),
                     CommandLineUsage().toLocal8Bit().constData());
        return 64;
    }
    if (commandLine.m_showHelp) {
        std::fputs(CommandLineUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }

    // Declared before the app, which is built on it, so that it is destroyed after it.
    CQtPrompts prompts;
    if (!commandLine.m_scheduleFile.isEmpty())
        prompts.PresetNextFile(commandLine.m_scheduleFile.toStdString());
    CTepidorApp app(prompts);
    prompts.SetFolderMemory(&app.Settings());
    if (!app.InitInstance(commandLine))
        return 1;
    // Waits for InitInstance to succeed: the frame is then there.
    prompts.SetParentWidget(app.MainFrame());
    return application.exec();
}
