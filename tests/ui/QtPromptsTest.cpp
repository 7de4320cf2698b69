// The Qt prompts: messages asked from a worker thread, answered by clicks on the interface
// thread; the preset file choice; the French buttons; nothing left blocked at destruction.
#include "ViewFixture.h"
#include "ui/QtPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace {

QMessageBox* ShownBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

// Clicks `button` on the next message box that shows up, from the interface thread.
void ClickWhenShown(QMessageBox::StandardButton button) {
    auto* poll = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, [poll, clock, button] {
        QMessageBox* box = ShownBox();
        if (box != nullptr && box->button(button) != nullptr) {
            box->button(button)->click();
            poll->deleteLater();
        } else if (clock->elapsed() > 20000) {
            if (box != nullptr)
                box->close(); // a watchdog: fail instead of hanging
            poll->deleteLater();
        }
    });
    poll->start(10);
}

} // namespace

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
        EXPECT_EQ(prompts.PendingWorkerMessages(), 1);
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
            cancelText = box->button(QMessageBox::Cancel)->text();
            box->button(QMessageBox::Cancel)->click();
            poll->deleteLater();
        }
    });
    poll->start(10);
    EXPECT_EQ(prompts.ShowMessage("Impossible d'ouvrir le fichier de données/x.txt", PromptButtons::OkCancel),
              PromptAnswer::Cancel);
    EXPECT_EQ(cancelText.remove(QLatin1Char('&')), QStringLiteral("Annuler"));
}

TEST(QtPromptsTest, PresetFileAnswersOnceThenTheDialogAsks) {
    CQtPrompts prompts;
    prompts.PresetNextFile("/data/hiver.txt");
    std::string path;
    EXPECT_TRUE(prompts.ChooseFileToOpen("Fichier de données hypocauste (*.txt)", "*.txt", path));
    EXPECT_EQ(path, "/data/hiver.txt");

    QStringList filters;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&filters, poll] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            filters = dialog->nameFilters();
            dialog->reject();
            poll->deleteLater();
        }
    });
    poll->start(10);
    path = "unchanged";
    EXPECT_FALSE(prompts.ChooseFileToOpen("Fichier de données hypocauste (*.txt)", "*.txt", path));
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(filters, QStringList{QStringLiteral("Fichier de données hypocauste (*.txt)")});
}

TEST(QtPromptsTest, DestructionAnswersAWaitingWorker) {
    auto prompts = std::make_unique<CQtPrompts>();
    CQtPrompts* asked = prompts.get();
    std::atomic<bool> done{false};
    std::thread worker([asked, &done] {
        asked->ShowMessage("Convergé", PromptButtons::Ok);
        done = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return prompts->PendingWorkerMessages() == 1; }));
    prompts.reset(); // possibly before its notice was even shown
    worker.join();
    EXPECT_TRUE(done);
    ProcessEventsFor(20);
    EXPECT_EQ(ShownBox(), nullptr);
}
