/*
 * Shortens a label's text to the width it has. ShownText is worked out afresh at each use, so
 * painting and the tooltip agree on whether the text is cut, also after a resize.
 */
#include "ui/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace {
// What a pane asks for, however long its text: room for a short word.
constexpr int kHintCharacters = 12;
} // namespace

CElidedLabel::CElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), m_mode(mode) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void CElidedLabel::SetHintWidth(int width) {
    m_hintWidth = width;
    // Tells the layout that the hint changed; it would otherwise go on using the old one.
    updateGeometry();
}

QSize CElidedLabel::sizeHint() const {
    const QSize whole = QLabel::sizeHint();
    // A negative m_hintWidth means none was set. Either way a shorter text asks for its own width.
    const int widest = m_hintWidth >= 0 ? m_hintWidth : fontMetrics().averageCharWidth() * kHintCharacters;
    return {std::min(whole.width(), widest), whole.height()};
}

QSize CElidedLabel::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 3, QLabel::minimumSizeHint().height()};
}

QString CElidedLabel::ShownText() const {
    const int room = contentsRect().width() - 2 * margin() - 2 * indent();
    return fontMetrics().elidedText(text(), m_mode, std::max(room, 0));
}

void CElidedLabel::paintEvent(QPaintEvent* event) {
    const QString shown = ShownText();
    if (shown == text()) {
        QLabel::paintEvent(event); // the label's own drawing, to the pixel
        return;
    }
    // Calls past QLabel, which would draw the whole text; this draws just the frame.
    QFrame::paintEvent(event);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect().adjusted(margin(), margin(), -margin(), -margin()),
                          int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(), isEnabled(),
                          shown, foregroundRole());
}

bool CElidedLabel::event(QEvent* event) {
    // A tooltip set on the label goes first; QLabel then handles the event.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (ShownText() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}
