#include "ui/BatchApplication.h"

#include <QApplication>

namespace {
QtMessageHandler g_previousHandler = nullptr;

// A batch run has no desktop session; Qt's note that it has no runtime directory says nothing
// to the person running it.
void DropSessionWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (g_previousHandler != nullptr)
        g_previousHandler(type, context, message);
}
} // namespace

CBatchApplication::CBatchApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tepidor-batch";
    static char* argv[] = {name, nullptr};
    g_previousHandler = qInstallMessageHandler(DropSessionWarnings);
    m_app = std::make_unique<QApplication>(argc, argv);
}

CBatchApplication::~CBatchApplication() {
    if (!m_app)
        return;
    m_app.reset();
    qInstallMessageHandler(g_previousHandler);
}
