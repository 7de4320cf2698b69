// The Qt prompts: messages asked from a worker thread, answered by clicks on the interface
// thread; the preset file choice; the French buttons; nothing left blocked at destruction.
#include "ui/QtPrompts.h"
#include "ViewFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

namespace {

// Works CQtPrompts on real Qt widgets with nobody at the screen. A modal box or dialog holds up
// the thread that asked, so the answer is armed beforehand as a polling timer, which fires inside
// the dialog's own event loop. ClickWhenShown does this for message boxes and AnswerFileDialog for
// file dialogs, while tests that must read a widget before answering set up their own poll. When a
// worker thread asks, the test thread is the interface thread and must keep handling events,
// through WaitUntil, until the box has been shown and answered.
const COpenQuestion kScheduleQuestion{"Ouvrir un programme de chauffe",
                                      {"Fichier de données hypocauste (*.txt)", "*.txt"},
                                      CFileKind::Schedule};

// Searches the application's top-level widgets for a message box and gives null if there is none.
// Boxes that exist but are hidden do not count, so one already answered is not taken for the next.
QMessageBox* ShownBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

// Stops a poll before it goes: a timer deleted later could fire once more, in the next test,
// into the locals of this one.
void EndPoll(QTimer* poll) {
    poll->stop();
    // Deferred because the caller is the timer's own timeout handler, and the timer must not be
    // destroyed while it is still emitting.
    poll->deleteLater();
}

// Clicks `button` on the next message box that shows up, from the interface thread.
void ClickWhenShown(QMessageBox::StandardButton button) {
    // On the heap, since this function returns at once and the timer has to live until a box
    // appears.
    auto* poll = new QTimer;
    // Shared with the handler, which still needs the clock after this function has returned.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, [poll, clock, button] {
        QMessageBox* box = ShownBox();
        // A box without the wanted button is left up until the watchdog closes it, so a wrong set
        // of buttons shows as a failure.
        if (box != nullptr && box->button(button) != nullptr) {
            box->button(button)->click();
            EndPoll(poll);
        } else if (clock->elapsed() > 20000) {
            if (box != nullptr)
                box->close(); // a watchdog: fail instead of hanging
            // Ends the poll even when no box ever came up, so that it cannot click in a later
            // test.
            EndPoll(poll);
        }
    });
    poll->start(10);
}

// What a file dialog showed when it came up.
struct CDialogSeen {
    QString title;
    QString folder;
};

// Runs ask(), which shows a file dialog, and answers that dialog: `file` typed into its name
// field and confirmed, or a cancel when file is empty. The field is set directly: selectFile()
// leaves it alone while it has the focus. A dialog still up after 20 s is cancelled, so that
// the test fails instead of hanging.
template <class Ask> CDialogSeen AnswerFileDialog(const QString& file, Ask ask) {
    CDialogSeen seen;
    QElapsedTimer clock;
    clock.start();
    // May live on the stack, unlike the other polls: ask() returns only when the dialog is done,
    // so the timer and the locals it refers to outlast every tick that matters.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        // Recorded on the first tick that finds the dialog, before the typed name can change
        // anything in it.
        if (seen.title.isNull()) {
            seen.title = dialog->windowTitle();
            seen.folder = dialog->directory().absolutePath();
        }
        // The object name of the line edit in Qt's own dialog. Where the dialog has no such child,
        // it is cancelled.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (file.isEmpty() || name == nullptr || clock.elapsed() > 20000) {
            dialog->reject();
            return;
        }
        name->setText(file);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept"); // what its Open or Save button does
    });
    poll.start(10);
    ask();
    return seen;
}

} // namespace

// Confirms one dialog of each kind in a different folder, then opens each again and cancels it,
// only to read where it starts. A second session on the same profile repeats this.
TEST(QtPromptsTest, EachKindOfDialogSaysWhatItIsForAndOpensInItsLastFolder) {
    QTemporaryDir dir;
    const QString schedules = dir.filePath(QStringLiteral("programmes"));
    const QString exports = dir.filePath(QStringLiteral("sorties"));
    ASSERT_TRUE(QDir().mkpath(schedules) && QDir().mkpath(exports));
    const QString schedule = schedules + QStringLiteral("/hiver.txt");
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(schedule).open(QIODevice::WriteOnly);
    const QString profile = dir.filePath(QStringLiteral("profil.ini"));
    const CSaveQuestion figure{"Exporter la figure", {{"Image PNG", "*.png"}}, "hiver.png"};
    std::string path;
    int type = 0;

    {
        // Declared before the prompts, which hold its address, so it is destroyed after them. The
        // end of this block is the end of the first session.
        QSettings settings(profile, QSettings::IniFormat);
        CQtPrompts prompts;
        prompts.SetFolderMemory(&settings);
        CDialogSeen seen = AnswerFileDialog(
            schedule, [&] { EXPECT_TRUE(prompts.ChooseFileToOpen(kScheduleQuestion, path)); });
        EXPECT_EQ(seen.title, QStringLiteral("Ouvrir un programme de chauffe"));
        EXPECT_EQ(QString::fromStdString(path), schedule);
        // The file does not exist yet: it is the folder of the confirmed name that the next save
        // dialog must open in.
        seen = AnswerFileDialog(exports + QStringLiteral("/carte.png"),
                                [&] { EXPECT_TRUE(prompts.ChooseFileToSave(figure, path, type)); });
        EXPECT_EQ(seen.title, QStringLiteral("Exporter la figure"));

        // The second dialog of each kind starts where the first was confirmed.
        seen = AnswerFileDialog({}, [&] { EXPECT_FALSE(prompts.ChooseFileToOpen(kScheduleQuestion, path)); });
        // The schedule folder, although an export was confirmed elsewhere in between: each kind
        // keeps a folder of its own.
        EXPECT_EQ(seen.folder, schedules);
        seen = AnswerFileDialog({}, [&] { EXPECT_FALSE(prompts.ChooseFileToSave(figure, path, type)); });
        EXPECT_EQ(seen.folder, exports);
    }

    // And so does the next session's, from the profile; a bare name goes into that folder.
    QSettings settings(profile, QSettings::IniFormat);
    CQtPrompts prompts;
    prompts.SetFolderMemory(&settings);
    CDialogSeen seen =
        AnswerFileDialog({}, [&] { EXPECT_FALSE(prompts.ChooseFileToOpen(kScheduleQuestion, path)); });
    EXPECT_EQ(seen.folder, schedules);
    seen = AnswerFileDialog(QStringLiteral("hiver.png"),
                            [&] { EXPECT_TRUE(prompts.ChooseFileToSave(figure, path, type)); });
    EXPECT_EQ(seen.folder, exports);
    // The bare name "hiver.png" comes back as a full path in the remembered folder, not in the
    // working directory.
    EXPECT_EQ(QString::fromStdString(path), exports + QStringLiteral("/hiver.png"));
}

// Runs each pair of buttons and click from a worker: the box must appear on this thread, and its
// answer must reach the worker.
TEST(QtPromptsTest, WorkerMessagesAreAnsweredByTheInterfaceThread) {
    struct Case {
        PromptButtons buttons;
        QMessageBox::StandardButton click;
        PromptAnswer answer;
    };
    const Case cases[] = {
        {PromptButtons::Ok, QMessageBox::Ok, PromptAnswer::Ok},
        {PromptButtons::OkCancel, QMessageBox::Ok, PromptAnswer::Ok},
        {PromptButtons::OkCancel, QMessageBox::Cancel, PromptAnswer::Cancel},
    };
    for (const Case& c : cases) {
        CQtPrompts prompts;
        // Polled here while the worker runs, hence atomic. `answer` is a plain variable because it
        // is read only after join().
        std::atomic<bool> done{false};
        PromptAnswer answer = PromptAnswer::Ok;
        QString shownText;
        std::thread worker([&] {
            answer = prompts.ShowMessage("Convergé", c.buttons);
            done = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return ShownBox() != nullptr; }));
        shownText = ShownBox()->text();
        EXPECT_TRUE(ShownBox()->isModal());
        // The worker's message counts as pending from the request until the answer, and is back to
        // 0 at the end.
        EXPECT_EQ(prompts.PendingWorkerMessages(), 1);
        // Only arms the click; it happens while the WaitUntil below handles events.
        ClickWhenShown(c.click);
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
        worker.join();
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(shownText, QStringLiteral("Convergé"));
        EXPECT_EQ(prompts.PendingWorkerMessages(), 0);
    }
}

TEST(QtPromptsTest, InterfaceThreadMessageIsModalWithFrenchButtons) {
    ASSERT_TRUE(InstallFrenchTranslations(*qApp));
    CQtPrompts prompts;
    QString cancelText;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&cancelText, poll] {
        if (QMessageBox* box = ShownBox(); box != nullptr && box->button(QMessageBox::Cancel) != nullptr) {
            // The caption is read before the click, which dismisses the box.
            cancelText = box->button(QMessageBox::Cancel)->text();
            box->button(QMessageBox::Cancel)->click();
            EndPoll(poll);
        }
    });
    poll->start(10);
    EXPECT_EQ(prompts.ShowMessage("Impossible d'ouvrir le fichier de données/x.txt", PromptButtons::OkCancel),
              PromptAnswer::Cancel);
    // Removes the & that marks the keyboard shortcut, so that only the word is compared.
    EXPECT_EQ(cancelText.remove(QLatin1Char('&')), QStringLiteral("Annuler"));
}

TEST(QtPromptsTest, PresetFileAnswersOnceThenTheDialogAsks) {
    CQtPrompts prompts;
    prompts.PresetNextFile("/data/hiver.txt");
    std::string path;
    // No timer is armed for this call: the preset path must come back without a dialog, which
    // nobody would answer.
    EXPECT_TRUE(prompts.ChooseFileToOpen(kScheduleQuestion, path));
    EXPECT_EQ(path, "/data/hiver.txt");

    QStringList filters;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&filters, poll] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            filters = dialog->nameFilters();
            dialog->reject();
            EndPoll(poll);
        }
    });
    poll->start(10);
    // A marker value: a cancelled dialog must leave the caller's path as it was.
    path = "unchanged";
    EXPECT_FALSE(prompts.ChooseFileToOpen(kScheduleQuestion, path));
    EXPECT_EQ(path, "unchanged");
    // The description already ends with its pattern, so "(*.txt)" must not be added a second time.
    EXPECT_EQ(filters, QStringList{QStringLiteral("Fichier de données hypocauste (*.txt)")});
}

// Reads the save dialog's settings while it is up, once with the question before replacing a file
// and once without, then cancels and checks that the outputs were not touched.
TEST(QtPromptsTest, SaveQuestionShowsItsKindsAndSuffixAndCancelsQuietly) {
    CQtPrompts prompts;
    struct CSeen {
        QString title;
        QStringList filters;
        QString suffixFirst, suffixThird;
        bool save = false, confirms = false;
    };
    const struct { bool confirmReplace; } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.confirmReplace);
        CSeen seen;
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&seen, poll] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            seen.title = dialog->windowTitle();
            seen.filters = dialog->nameFilters();
            seen.save = dialog->acceptMode() == QFileDialog::AcceptSave;
            seen.confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            seen.suffixFirst = dialog->defaultSuffix();
            // A name typed without an extension takes that of the kind shown.
            dialog->selectNameFilter(seen.filters.value(2));
            // Selecting a filter from code does not emit this signal, which a user's choice in the
            // list does, so it is sent by hand.
            emit dialog->filterSelected(seen.filters.value(2));
            seen.suffixThird = dialog->defaultSuffix();
            dialog->reject();
            EndPoll(poll);
        });
        poll->start(10);
        std::string path = "unchanged";
        int type = -1;
        const CSaveQuestion question{
            "Exporter la figure",
            {{"Image PNG", "*.png"}, {"Dessin SVG", "*.svg"}, {"Document PDF (*.pdf)", "*.pdf"}},
            "carte.png",
            c.confirmReplace};
        EXPECT_FALSE(prompts.ChooseFileToSave(question, path, type));
        EXPECT_EQ(path, "unchanged");
        EXPECT_EQ(type, -1);
        EXPECT_EQ(seen.title, QStringLiteral("Exporter la figure"));
        // The first two descriptions gain their pattern, "Image PNG" becoming "Image PNG (*.png)";
        // the third already has it and stays as it is.
        EXPECT_EQ(seen.filters,
                  (QStringList{QStringLiteral("Image PNG (*.png)"), QStringLiteral("Dessin SVG (*.svg)"),
                               QStringLiteral("Document PDF (*.pdf)")}));
        EXPECT_TRUE(seen.save);
        EXPECT_EQ(seen.confirms, c.confirmReplace);
        EXPECT_EQ(seen.suffixFirst, QStringLiteral("png"));
        EXPECT_EQ(seen.suffixThird, QStringLiteral("pdf"));
    }
    // Never from another thread: nobody could answer there.
    std::string path;
    int type = 0;
    // Starts true, so that a false afterwards can only come from the call. The join() keeps this
    // thread from handling events, so the call has to refuse by itself and not wait for the
    // interface.
    bool asked = true;
    std::thread([&] {
        asked = prompts.ChooseFileToSave({"Exporter", {{"Tables CSV", "*.csv"}}, "", true}, path, type);
    }).join();
    EXPECT_FALSE(asked);
}

// Destroys the prompts while a worker waits inside ShowMessage: the worker must be released, and
// no box may be left behind.
TEST(QtPromptsTest, DestructionAnswersAWaitingWorker) {
    auto prompts = std::make_unique<CQtPrompts>();
    // The worker uses a plain pointer, because the unique_ptr itself is changed by this thread in
    // reset().
    CQtPrompts* asked = prompts.get();
    std::atomic<bool> done{false};
    std::thread worker([asked, &done] {
        asked->ShowMessage("Convergé", PromptButtons::Ok);
        done = true;
    });
    // Makes sure the worker is already waiting inside the call before the object goes.
    ASSERT_TRUE(WaitUntil([&] { return prompts->PendingWorkerMessages() == 1; }));
    prompts.reset(); // possibly before its notice was even shown
    worker.join();
    EXPECT_TRUE(done);
    // Lets events still queued at the destruction run, so that a box they might open would be seen
    // by the next check.
    ProcessEventsFor(20);
    EXPECT_EQ(ShownBox(), nullptr);
}

TEST(QtPromptsTest, MessageBoxesShowTheExclamationAndRoomForTheCaption) {
    // An OK or OK/Cancel box that names no icon shows the exclamation mark, the convergence
    // notice as much as the two load errors.
    struct Case {
        const char* text;
        PromptButtons buttons;
        bool fromWorker;
    };
    const Case cases[] = {
        {"Convergé", PromptButtons::Ok, true},
        {"Erreur dans la structure des données", PromptButtons::Ok, false},
        {"Impossible d'ouvrir le fichier de données/x.txt", PromptButtons::OkCancel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CQtPrompts prompts;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Stays 0 until the poll has measured a box, which is also how the worker case knows that
        // one was shown.
        int width = 0;
        int captionRoom = 0;
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (QMessageBox* box = ShownBox()) {
                icon = box->icon();
                width = box->width();
                // A title bar holds the window's icon and three buttons beside the caption.
                captionRoom = box->fontMetrics().horizontalAdvance(box->windowTitle()) + 150;
                // Comes after the measurements: once clicked, the box closes and the blocked
                // ShowMessage returns.
                box->button(QMessageBox::Ok)->click();
                EndPoll(poll);
            }
        });
        poll->start(10);
        if (c.fromWorker) {
            std::thread worker([&] { prompts.ShowMessage(c.text, c.buttons); });
            // The worker's box needs this thread to handle events. In the other branch ShowMessage
            // does so itself while it blocks.
            EXPECT_TRUE(WaitUntil([&] { return width > 0; }));
            worker.join();
        } else {
            prompts.ShowMessage(c.text, c.buttons);
        }
        EXPECT_EQ(icon, QMessageBox::Warning);
        // The caption's width plus 150 pixels, so that a short message does not cut off the window
        // title.
        EXPECT_GE(width, captionRoom);
    }
}

// Reads the rows the file dialog lists for a folder with one subfolder and one file, and checks
// that size, type and date are written the French way.
TEST(QtPromptsTest, TheFileDialogListsFilesInFrench) {
    ASSERT_TRUE(InstallFrenchTranslations(*qApp));
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("hiver")));
    {
        // The block closes the file before the dialog lists it, so its 11 bytes are on the disk:
        // ten characters and a line feed, shown as "11 octets".
        QFile file(dir.filePath(QStringLiteral("programme.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("24,999,999\n");
    }
    CQtPrompts prompts;
    std::map<QString, QStringList> rows; // name: size, type, date as listed
    QElapsedTimer clock;
    clock.start();
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        // The list fills from a thread of Qt's own.
        // It opens where the last dialog was left.
        if (dialog->directory() != QDir(dir.path()))
            dialog->setDirectory(dir.path());
        // Rebuilt on every tick, since an earlier one may have seen a partial list or another
        // folder.
        rows.clear();
        if (list != nullptr) {
            const QAbstractItemModel* model = list->model();
            for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
                QStringList columns;
                // Column 0 is the name and serves as the key, so size, type and date land at
                // indexes 0, 1 and 2 of the stored list.
                for (int column = 1; column < 4; ++column)
                    columns.append(model->index(row, column, list->rootIndex()).data().toString());
                rows[model->index(row, 0, list->rootIndex()).data().toString()] = columns;
            }
        }
        // Waits until both entries are listed. After 20 s it cancels anyway, and the size check
        // below reports the failure.
        if (rows.size() < 2 && clock.elapsed() < 20000)
            return;
        dialog->reject();
        EndPoll(poll);
    });
    poll->start(10);
    std::string path;
    EXPECT_FALSE(prompts.ChooseFileToOpen(kScheduleQuestion, path));

    ASSERT_EQ(rows.size(), 2u);
    const QStringList folder = rows[QStringLiteral("hiver")];
    const QStringList file = rows[QStringLiteral("programme.txt")];
    ASSERT_EQ(folder.size(), 3);
    ASSERT_EQ(file.size(), 3);
    EXPECT_EQ(folder[1], QStringLiteral("Dossier"));
    EXPECT_EQ(file[0], QStringLiteral("11 octets"));
    EXPECT_EQ(file[1], QStringLiteral("document texte brut"));
    // Day, month, year: "24/12/2026 07:34".
    const QRegularExpression frenchDate(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d$"));
    // Only the form of the date is checked, since its value is the moment the test ran.
    EXPECT_TRUE(frenchDate.match(file[2]).hasMatch()) << file[2].toStdString();
    EXPECT_TRUE(frenchDate.match(folder[2]).hasMatch()) << folder[2].toStdString();
}
