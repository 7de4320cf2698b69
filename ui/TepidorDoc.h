#pragma once
// The document is a study: the parameters and the schedule's path, kept in a study file. A file
// that is not a study file still opens, as a document that only gives its title: the study is
// then the defaults, with the schedule asked for. The simulation itself lives in the view; a
// study changed there (parameters, schedule) makes the document modified.

#include "files/StudyFile.h"

#include <QString>

class CTepidorDoc {
  public:
    // A new document: no path, the template's new-file name as title, the default study.
    bool OnNewDocument();
    // Opens `path`: a study file gives its study, after the checks before a run; any other file
    // that can be read gives the default study. On failure `error` says why and the document
    // is unchanged.
    bool OnOpenDocument(const QString& path, QString& error);
    // Writes the study to `path` as a study file, never half-written. On failure `error` is
    // the whole message, naming the path and the reason.
    bool OnSaveDocument(const QString& path, QString& error);

    const CStudy& Study() const { return m_study; }
    void SetStudy(const CStudy& study) { m_study = study; }

    void SetPathName(const QString& path);
    const QString& GetPathName() const { return m_pathName; }
    const QString& GetTitle() const { return m_title; }
    // Set when the person changes the study in the window; New, Open and Save clear it.
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }

  private:
    QString m_title;
    QString m_pathName;
    CStudy m_study;
    bool m_modified = false;
};

// True when `path` holds a study file, which saving may replace without asking.
bool IsStudyFile(const QString& path);
