/*
 * Builds a modal, fixed-size dialog entirely in its constructor. Each control is placed through
 * MapDialogRect, which measures the dialog's current font and hands every coordinate to Scale, so
 * the font must be set before the first placement. The OK button closes the dialog through accept.
 */
#include "ui/AboutDlg.h"

#include "ui/Resources.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {
// Multiplies and divides with rounding to nearest, as dialog units are converted.
int Scale(int value, int numerator, int denominator) {
    // The product is widened so that it cannot overflow an int before the division. Half the
    // divisor, added with the product's sign, rounds halves away from zero: 17 units at height 15
    // over 8 give 255 + 4 = 259, then 32.
    const long long product = static_cast<long long>(value) * numerator;
    return static_cast<int>((product >= 0 ? product + denominator / 2 : product - denominator / 2) /
                            denominator);
}
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QStringLiteral("A propos de Tepidor"));
    setFont(QApplication::font());
    setModal(true);

    m_icon = new QLabel(this);
    m_icon->setPixmap(LoadIcon(IDR_MAINFRAME).pixmap(32, 32));
    // An icon control takes the size of its icon; only its position comes from the template.
    const QRect iconRect = MapDialogRect(QRect(11, 17, 20, 20));
    m_icon->setGeometry(iconRect.x(), iconRect.y(), 32, 32);

    m_text = new QLabel(QStringLiteral("Tepidor version 1.0"), this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setGeometry(MapDialogRect(QRect(40, 10, 119, 8)));

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    m_ok->setGeometry(MapDialogRect(QRect(178, 7, 50, 14)));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    m_ok->setFocus();

    setFixedSize(MapDialogRect(QRect(0, 0, 235, 55)).size());
}

// Sizes are rounded apart from positions, so a right or bottom edge can land a pixel away from
// that edge's own conversion.
QRect CAboutDlg::MapDialogRect(const QRect& units) const {
    const QFontMetrics metrics(font());
    const int charWidth = metrics.averageCharWidth();
    const int charHeight = metrics.height();
    return QRect(Scale(units.x(), charWidth, 4), Scale(units.y(), charHeight, 8),
                 Scale(units.width(), charWidth, 4), Scale(units.height(), charHeight, 8));
}
