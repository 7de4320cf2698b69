#pragma once
// A status-bar pane whose text never sets the window's width: a text wider than the pane is
// drawn elided (the whole of it in the tooltip), and the pane asks for no more room than a few
// characters. text() stays the whole text.

#include <QLabel>

class CElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit CElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    // The widest the pane asks to be; by default room for a short word.
    void SetHintWidth(int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as drawn now: the whole text when it fits.
    QString ShownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    Qt::TextElideMode m_mode;
    int m_hintWidth = -1;
};
