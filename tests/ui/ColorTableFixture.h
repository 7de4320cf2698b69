#pragma once
// The window's colour table, built once for the tests that check drawn pixels against it.

#include "ui/TemperatureMap.h"

#include <QColor>

struct CTable {
    CColorComponent red{}, green{}, blue{};
    CTable() { BuildColorTable(red, green, blue); }
    // Entry c as the pixel a drawing gives it.
    QRgb At(int c) const { return qRgb(red[c] & 0xFF, green[c] & 0xFF, blue[c] & 0xFF); }
};

inline const CTable& Table() {
    static const CTable table;
    return table;
}
