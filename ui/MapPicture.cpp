#include "ui/MapPicture.h"

#include "model/SoilModel.h"
#include "ui/TemperatureMap.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <memory>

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

bool EncodeMapPicture(const CSoilState& state, int width, int height, std::string& png, std::string& error) {
    std::unique_ptr<QGuiApplication> app;
    if (QCoreApplication::instance() == nullptr) {
        // Fonts and painting need an application; a batch run has no display to give it.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tepidor-batch";
        static char* argv[] = {name, nullptr};
        g_previousHandler = qInstallMessageHandler(DropSessionWarnings);
        app = std::make_unique<QGuiApplication>(argc, argv);
    }

    CColorComponent red, green, blue;
    BuildColorTable(red, green, blue);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        DrawTemperatureMap(painter, QRect(0, 0, width, height), state, red, green, blue, false);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        error = "Impossible de dessiner l'image (" + writer.errorString().toStdString() + ")";
        return false;
    }
    png.assign(bytes.constData(), size_t(bytes.size()));
    return true;
}
