/*
 * Paints the state's map into an in-memory image, compresses that to PNG in a byte buffer, and
 * hands the bytes to the caller.
 */
#include "ui/MapPicture.h"

#include "model/SoilModel.h"
#include "ui/BatchApplication.h"
#include "ui/TemperatureMap.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

bool EncodeMapPicture(const CSoilState& state, int width, int height, std::string& png, std::string& error) {
    // Fonts and painting need an application; a batch run has no display to give it.
    const CBatchApplication app;
    CColorComponent red, green, blue;
    BuildColorTable(red, green, blue);
    QImage image(width, height, QImage::Format_RGB32);
    // QImage leaves new pixels uninitialised, so whatever the map doesn't paint would otherwise be
    // garbage.
    image.fill(Qt::white);
    {
        // The scope ends the painter before the image is encoded.
        QPainter painter(&image);
        DrawTemperatureMap(painter, QRect(0, 0, width, height), state, red, green, blue, false);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // On failure png keeps its previous contents.
    if (!writer.write(image)) {
        error = "Impossible de dessiner l'image (" + writer.errorString().toStdString() + ")";
        return false;
    }
    png.assign(bytes.constData(), size_t(bytes.size()));
    return true;
}
