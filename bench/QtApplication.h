#pragma once
// The Qt application of the whole benchmark run, on the offscreen platform: text needs a GUI
// application, and charts (graphics widgets) a QApplication.

#include <QApplication>

inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "tepidor_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() != nullptr)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}
