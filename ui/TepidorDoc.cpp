#include "ui/TepidorDoc.h"

#include "ui/Resources.h"

#include <QFile>
#include <QFileInfo>

bool CTepidorDoc::OnNewDocument() {
    m_pathName.clear();
    // The template string's third field is the new-file name.
    m_title = LoadString(IDR_MAINFRAME).section(QLatin1Char('\n'), 2, 2);
    return true;
}

bool CTepidorDoc::OnOpenDocument(const QString& path, QString& error) {
    if (QFileInfo(path).isDir()) {
        error = QStringLiteral("%1 est un dossier").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1 : %2").arg(path, file.errorString());
        return false;
    }
    Serialize(file, false);
    SetPathName(path);
    return true;
}

bool CTepidorDoc::OnSaveDocument(const QString& path, QString& error) {
    if (QFileInfo(path).isDir()) {
        error = QStringLiteral("%1 est un dossier").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("%1 : %2").arg(path, file.errorString());
        return false;
    }
    Serialize(file, true);
    if (!file.flush()) {
        error = QStringLiteral("%1 : %2").arg(path, file.errorString());
        return false;
    }
    file.close();
    SetPathName(path);
    return true;
}

void CTepidorDoc::Serialize(QIODevice&, bool) {}

void CTepidorDoc::SetPathName(const QString& path) {
    const QFileInfo info(path);
    m_pathName = info.absoluteFilePath();
    m_title = info.fileName();
}
