#pragma once
// What the model needs from a person: a file choice, a message with OK or OK/Cancel, a wait
// cursor. The window answers with Qt dialogs, the batch tool on standard error, tests with a
// scripted fake. Texts are UTF-8.

#include <string>

enum class PromptButtons { Ok, OkCancel };
enum class PromptAnswer { Ok, Cancel };

class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // Asks for an existing or new file name to open. Returns false when the person cancels;
    // otherwise stores the full path into `path`.
    virtual bool ChooseFileToOpen(const std::string& filterDescription, const std::string& pattern,
                                  std::string& path) = 0;
    // Shows `text` modally and returns the button pressed. May be called from the worker
    // thread (the convergence notice); it returns only once the message has been dismissed.
    virtual PromptAnswer ShowMessage(const std::string& text, PromptButtons buttons) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
};

// Answers nothing and shows nothing: the model's default until someone gives it prompts.
class CSilentPrompts final : public UserPrompts {
public:
    bool ChooseFileToOpen(const std::string&, const std::string&, std::string&) override { return false; }
    PromptAnswer ShowMessage(const std::string&, PromptButtons) override { return PromptAnswer::Ok; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
};
