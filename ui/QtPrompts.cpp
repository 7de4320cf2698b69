#include "ui/QtPrompts.h"

#include "ui/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTranslator>

#include <algorithm>

namespace {

// Pixels a window manager's title bar takes beside its caption: the window's icon and its
// three buttons, with their margins.
constexpr int kTitleBarRoom = 200;

bool OnInterfaceThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QMessageBox* MakeBox(const std::string& text, PromptButtons buttons, QWidget* parent) {
    const bool okCancel = buttons == PromptButtons::OkCancel;
    // An OK or OK/Cancel box that names no icon shows the exclamation mark on the platform the
    // program comes from: the errors and the convergence notice alike.
    auto* box =
        new QMessageBox(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), FromUtf8(text),
                        okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, parent);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(okCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    // A short text ("Convergé") gives a box too narrow for its caption beside the title bar's
    // icon and buttons; a spacer across the box's grid keeps it wide enough.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        const int width = box->fontMetrics().horizontalAdvance(box->windowTitle()) + kTitleBarRoom;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(),
                      0, 1, grid->columnCount());
    }
    return box;
}

PromptAnswer AnswerOf(QMessageBox* box) {
    QAbstractButton* cancel = box->button(QMessageBox::Cancel);
    return cancel != nullptr && box->clickedButton() == cancel ? PromptAnswer::Cancel : PromptAnswer::Ok;
}

} // namespace

void CPromptsPoster::PresentPending() {
    m_owner.PresentPending();
}

CQtPrompts::CQtPrompts() : m_context(std::make_unique<CPromptsPoster>(*this)) {}

CQtPrompts::~CQtPrompts() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    DismissWorkerMessages();
    while (m_waitCursorDepth > 0)
        EndWaitCursor();
}

void CQtPrompts::PresetNextFile(const std::string& path) {
    m_presetFile = path;
}

void CQtPrompts::SetParentWidget(QWidget* parent) {
    m_parent = parent;
}

QWidget* CQtPrompts::DialogParent() const {
    if (m_parent)
        return m_parent.data();
    // A message box that is the active window may be one closing and deleted at any moment,
    // taking its children with it.
    QWidget* active = QApplication::activeWindow();
    return qobject_cast<QMessageBox*>(active) != nullptr ? nullptr : active;
}

void CQtPrompts::SetFolderMemory(QSettings* settings) {
    m_folderSettings = settings;
}

namespace {

QString FolderKey(CFileKind kind) {
    switch (kind) {
    case CFileKind::Schedule:
        return QStringLiteral("Dossiers/ProgrammesDeChauffe");
    case CFileKind::Study:
        return QStringLiteral("Dossiers/Etudes");
    case CFileKind::Export:
        break;
    }
    return QStringLiteral("Dossiers/Exportations");
}

} // namespace

QString CQtPrompts::LastFolder(CFileKind kind) const {
    const auto known = m_folders.find(kind);
    QString folder = known != m_folders.end() ? known->second : QString();
    if (folder.isEmpty() && m_folderSettings != nullptr)
        folder = m_folderSettings->value(FolderKey(kind)).toString();
    // A folder removed or unmounted since leaves the dialog's own choice.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void CQtPrompts::RememberFolder(CFileKind kind, const QString& chosenFile) {
    const QString folder = QFileInfo(chosenFile).absolutePath();
    m_folders[kind] = folder;
    if (m_folderSettings != nullptr)
        m_folderSettings->setValue(FolderKey(kind), folder);
}

namespace {

QString TypeFilter(const CFileType& type) {
    // The description usually carries its pattern already, as in "Données (*.txt)".
    QString filter = FromUtf8(type.description);
    const QString pattern = FromUtf8(type.pattern);
    if (!filter.contains(QLatin1Char('(') + pattern + QLatin1Char(')')))
        filter += QStringLiteral(" (") + pattern + QLatin1Char(')');
    return filter;
}

// "png" for "*.png"; empty for a pattern that names no one extension.
QString TypeSuffix(const CFileType& type) {
    const QString pattern = FromUtf8(type.pattern);
    if (!pattern.startsWith(QLatin1String("*.")) || pattern.contains(QLatin1Char(' ')) ||
        pattern.count(QLatin1Char('*')) != 1)
        return QString();
    return pattern.mid(2);
}

} // namespace

bool CQtPrompts::ChooseFileToOpen(const COpenQuestion& question, std::string& path) {
    if (m_presetFile) {
        path = *m_presetFile;
        m_presetFile.reset();
        return true;
    }
    if (!OnInterfaceThread())
        return false;
    // A name that does not exist may be confirmed: the open that follows reports it.
    QFileDialog dialog(DialogParent(), FromUtf8(question.title), LastFolder(question.kind),
                       TypeFilter(question.type));
    SpeakFrench(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString chosen = dialog.selectedFiles().front();
    RememberFolder(question.kind, chosen);
    const QByteArray bytes = chosen.toUtf8();
    path.assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

bool CQtPrompts::ChooseFileToSave(const CSaveQuestion& question, std::string& path, int& type) {
    if (!OnInterfaceThread() || question.types.empty())
        return false;
    QStringList filters;
    for (const CFileType& kind : question.types)
        filters.append(TypeFilter(kind));
    QFileDialog dialog(DialogParent(), FromUtf8(question.title), LastFolder(question.kind));
    SpeakFrench(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !question.confirmReplace);
    dialog.setDefaultSuffix(TypeSuffix(question.types.front()));
    // A name typed without an extension takes that of the kind shown.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &question, filters](const QString& f) {
                         const qsizetype index = filters.indexOf(f);
                         if (index >= 0)
                             dialog.setDefaultSuffix(TypeSuffix(question.types[size_t(index)]));
                     });
    // A name with a folder of its own (a document saved before) opens that folder instead.
    if (!question.suggested.empty())
        dialog.selectFile(FromUtf8(question.suggested));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    type = std::max(0, int(filters.indexOf(dialog.selectedNameFilter())));
    const QString chosen = dialog.selectedFiles().front();
    RememberFolder(question.kind, chosen);
    const QByteArray bytes = chosen.toUtf8();
    path.assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

PromptAnswer CQtPrompts::ShowMessage(const std::string& text, PromptButtons buttons) {
    if (OnInterfaceThread())
        return ShowModal(text, buttons);
    if (QCoreApplication::instance() == nullptr)
        return PromptAnswer::Ok;

    auto notice = std::make_shared<CPendingNotice>();
    notice->text = text;
    notice->buttons = buttons;
    std::future<PromptAnswer> answer = notice->promise.get_future();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed || m_suppressed)
            return PromptAnswer::Ok;
        m_pending.push_back(notice);
        // Queued, never blocking: the interface thread may itself be waiting for this worker.
        // Posted under the lock so that the destructor cannot take the context away meanwhile.
        QMetaObject::invokeMethod(m_context.get(), "PresentPending", Qt::QueuedConnection);
    }
    return answer.get();
}

PromptAnswer CQtPrompts::ShowModal(const std::string& text, PromptButtons buttons) {
    // The parent may go during the box's own event loop, and the box with it.
    QPointer<QMessageBox> box(MakeBox(text, buttons, DialogParent()));
    box->exec();
    if (box.isNull())
        return PromptAnswer::Ok;
    const PromptAnswer answer = AnswerOf(box);
    delete box.data();
    return answer;
}

void CQtPrompts::PresentPending() {
    std::vector<std::shared_ptr<CPendingNotice>> pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pending = m_pending;
    }
    for (const auto& notice : pending)
        Present(notice);
}

void CQtPrompts::Present(const std::shared_ptr<CPendingNotice>& notice) {
    // The notice may have been answered while its post was queued (the window went away), or
    // be up already.
    if (notice->answered || notice->shown)
        return;
    notice->shown = true;
    if (WorkerMessagesSuppressed()) {
        Answer(notice, PromptAnswer::Ok);
        return;
    }
    QMessageBox* box = MakeBox(notice->text, notice->buttons, DialogParent());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    notice->box = box;
    // Shown without a nested event loop, so that a wait for the worker further down the
    // stack never sits between the notice and its answer.
    QObject::connect(box, &QDialog::finished, m_context.get(),
                     [this, notice, box](int) { Answer(notice, AnswerOf(box)); });
    QObject::connect(box, &QObject::destroyed, m_context.get(),
                     [this, notice] { Answer(notice, PromptAnswer::Ok); });
    box->show();
}

void CQtPrompts::Answer(const std::shared_ptr<CPendingNotice>& notice, PromptAnswer answer) {
    if (notice->answered)
        return;
    notice->answered = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase(m_pending, notice);
    }
    notice->promise.set_value(answer);
}

void CQtPrompts::DismissWorkerMessages() {
    std::vector<std::shared_ptr<CPendingNotice>> pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pending = m_pending;
    }
    for (const auto& notice : pending) {
        QPointer<QMessageBox> box = notice->box;
        Answer(notice, PromptAnswer::Ok);
        if (box)
            box->close();
    }
}

void CQtPrompts::SuppressWorkerMessages(bool suppressed) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_suppressed = suppressed;
    }
    if (suppressed)
        DismissWorkerMessages();
}

bool CQtPrompts::WorkerMessagesSuppressed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_suppressed;
}

int CQtPrompts::PendingWorkerMessages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_pending.size());
}

void CQtPrompts::BeginWaitCursor() {
    // Cursors belong to the interface thread.
    if (!OnInterfaceThread())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++m_waitCursorDepth;
}

void CQtPrompts::EndWaitCursor() {
    if (!OnInterfaceThread() || m_waitCursorDepth == 0)
        return;
    QApplication::restoreOverrideCursor();
    --m_waitCursorDepth;
}

bool InstallFrenchTranslations(QApplication& app) {
    // Names that Qt takes from the default locale (a file's type in the file dialogs) too.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
