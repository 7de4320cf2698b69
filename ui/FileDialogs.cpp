/*
 * Puts a proxy between a file dialog and its file system model that rewrites the display text of
 * the size, type and date columns and passes other columns and roles through.
 */
#include "ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace {

// The columns of Qt's file system model.
enum { kSizeColumn = 1, kTypeColumn = 2, kDateColumn = 3 };

class CFrenchFileColumns final : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // Without a QFileSystemModel underneath there is no file information to format, so the
        // source's own text stands.
        if (role != Qt::DisplayRole || files == nullptr || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        const QLocale french(QLocale::French, QLocale::France);
        switch (index.column()) {
        case kSizeColumn:
            if (info.isDir())
                return QString();
            // The traditional format divides by 1024, so 1536 bytes read as 1,5 of the next unit.
            return french.formattedDataSize(info.size(), 1, QLocale::DataSizeTraditionalFormat);
        case kTypeColumn:
            // A file's type is named in the default language, which the program sets to French.
            if (info.isDir())
                return QStringLiteral("Dossier");
            // Tested after isDir, which follows links: a link to a folder is already named as a
            // folder.
            if (info.isSymLink())
                return QStringLiteral("Raccourci");
            return QIdentityProxyModel::data(index, role);
        case kDateColumn:
            return french.toString(info.lastModified(), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

} // namespace

void SpeakFrench(QFileDialog& dialog) {
    dialog.setProxyModel(new CFrenchFileColumns(&dialog));
}
