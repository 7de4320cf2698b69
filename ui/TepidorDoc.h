#pragma once
// The document: a title and a path, nothing else. The simulation lives in the view; opening a
// file reads nothing from it and saving writes an empty file. It is never modified, so nothing
// ever asks to save it.

#include <QString>

class QIODevice;

class CTepidorDoc {
  public:
    // A new document: no path, the template's new-file name as title.
    bool OnNewDocument();
    // Opens `path` for reading and serialises from it (nothing). On failure `error` says why and
    // the document is unchanged.
    bool OnOpenDocument(const QString& path, QString& error);
    // Creates or truncates `path` and serialises into it (nothing). On failure `error` says why.
    bool OnSaveDocument(const QString& path, QString& error);
    void Serialize(QIODevice& file, bool storing);

    void SetPathName(const QString& path);
    const QString& GetPathName() const { return m_pathName; }
    const QString& GetTitle() const { return m_title; }
    bool IsModified() const { return false; }

  private:
    QString m_title;
    QString m_pathName;
};
