#pragma once
// What the model needs from a person: a file choice, a message with OK or OK/Cancel, a wait
// cursor. The window answers with Qt dialogs, the batch tool on standard error, tests with a
// scripted fake. Texts are UTF-8.

#include <string>
#include <vector>

enum class PromptButtons { Ok, OkCancel };
enum class PromptAnswer { Ok, Cancel };

// One kind of file a question offers: "Image PNG" and "*.png".
struct CFileType {
    std::string description;
    std::string pattern;
};

// What a chosen file is for. The dialogs of one kind open in the folder where the last one was
// confirmed: schedules, studies and exports each tend to live in a folder of their own.
enum class CFileKind { Schedule, Study, Export };

// What an open question shows: its title, which says what is opened, the kind of file offered,
// and what the file is for.
struct COpenQuestion {
    std::string title;
    CFileType type;
    CFileKind kind = CFileKind::Schedule;
};

// What a save question shows: its title, the kinds of file offered (the first preselected), the
// name proposed (a bare name goes in the kind's last folder), whether an existing file of the
// chosen name is confirmed before it is replaced (off when the caller writes other names of its
// own and asks itself), and what the file is for.
struct CSaveQuestion {
    std::string title;
    std::vector<CFileType> types;
    std::string suggested;
    bool confirmReplace = true;
    CFileKind kind = CFileKind::Export;
};

class UserPrompts {
  public:
    virtual ~UserPrompts() = default;

    // Asks for an existing or new file name to open. Returns false when the person cancels;
    // otherwise stores the full path into `path`.
    virtual bool ChooseFileToOpen(const COpenQuestion& question, std::string& path) = 0;
    // Shows `text` modally and returns the button pressed. May be called from the worker
    // thread (the convergence notice); it returns only once the message has been dismissed.
    virtual PromptAnswer ShowMessage(const std::string& text, PromptButtons buttons) = 0;
    // Asks for the name of a file to write. Returns false when the person cancels, and where
    // nobody can be asked (the default); otherwise stores the full path into `path`, with the
    // chosen kind's extension when the name has none, and that kind's index into `type`.
    virtual bool ChooseFileToSave(const CSaveQuestion& question, std::string& path, int& type) {
        (void)question, (void)path, (void)type;
        return false;
    }
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
};

// Answers nothing and shows nothing: the model's default until someone gives it prompts.
class CSilentPrompts final : public UserPrompts {
  public:
    bool ChooseFileToOpen(const COpenQuestion&, std::string&) override { return false; }
    PromptAnswer ShowMessage(const std::string&, PromptButtons) override { return PromptAnswer::Ok; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
};
