/*
 * Holds the study with its path, title and modified flag, and moves it to and from study files.
 * Opening reads into a local study and touches the members only after every check has passed;
 * saving updates path and flag only after the write succeeds. A failure therefore leaves the
 * document unchanged.
 */
#include "ui/TepidorDoc.h"

#include "ui/Resources.h"

#include <QFile>
#include <QFileInfo>

namespace {
// Converts to the byte encoding the system uses for file names, which the study reader and writer
// take as std::string.
std::string FileName(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
} // namespace

bool CTepidorDoc::OnNewDocument() {
    m_pathName.clear();
    // The template string's third field is the new-file name.
    m_title = LoadString(IDR_MAINFRAME).section(QLatin1Char('\n'), 2, 2);
    m_study = CStudy();
    m_modified = false;
    return true;
}

bool CTepidorDoc::OnOpenDocument(const QString& path, QString& error) {
    if (QFileInfo(path).isDir()) {
        error = QStringLiteral("%1 est un dossier").arg(path);
        return false;
    }
    // Opened only to learn whether it can be read, and for Qt's reason if not; the reader below
    // opens it by name.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1 : %2").arg(path, file.errorString());
        return false;
    }
    file.close();
    CStudy study;
    std::string problem;
    const CStudyRead read = ReadStudyFile(FileName(path), study, problem);
    if (read == CStudyRead::Failed) {
        error = QString::fromStdString(problem);
        return false;
    }
    if (read == CStudyRead::Study) {
        const std::vector<CParameterProblem> problems = CheckParameters(study.parameters);
        if (!problems.empty()) {
            // The path, then one line for each refused parameter.
            error = path;
            for (const CParameterProblem& refused : problems)
                error += QStringLiteral("\n") + QString::fromStdString(refused.message);
            return false;
        }
    }
    m_study = read == CStudyRead::Study ? study : CStudy();
    SetPathName(path);
    m_modified = false;
    return true;
}

bool CTepidorDoc::OnSaveDocument(const QString& path, QString& error) {
    std::string problem;
    if (!WriteStudyFile(FileName(path), m_study, problem)) {
        error = QString::fromStdString(problem);
        return false;
    }
    SetPathName(path);
    m_modified = false;
    return true;
}

void CTepidorDoc::SetPathName(const QString& path) {
    const QFileInfo info(path);
    // Absolute, so a later change of working directory does not redirect Save.
    m_pathName = info.absoluteFilePath();
    m_title = info.fileName();
}

// Parameters are not checked here: a study file that opening would refuse for its values still
// counts as one.
bool IsStudyFile(const QString& path) {
    CStudy ignored;
    std::string reason;
    return ReadStudyFile(FileName(path), ignored, reason) == CStudyRead::Study;
}
