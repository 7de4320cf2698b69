#pragma once
// The about box: the application's icon, its name and version, and an OK button. Laid out in
// dialog units (a quarter of the interface font's average character width across, an eighth
// of its height down), so that it grows with the font.

#include <QDialog>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // Dialog units to pixels, with this dialog's font.
    QRect MapDialogRect(const QRect& units) const;

    QLabel* m_icon;
    QLabel* m_text;
    QPushButton* m_ok;
};
