#pragma once
// Prompts for a run without a window: every message goes to a stream, one a line, and the only
// file question, the schedule's, is answered with a path given beforehand. Nothing waits for a
// person.

#include "platform/UserPrompts.h"

#include <functional>
#include <iosfwd>
#include <string>

class CStreamPrompts final : public UserPrompts {
  public:
    // `beforeMessage`, when set, runs before each message (to end a progress line, say).
    CStreamPrompts(std::ostream& err, std::string schedulePath, std::function<void()> beforeMessage = {});

    bool ChooseFileToOpen(const COpenQuestion& question, std::string& path) override;
    PromptAnswer ShowMessage(const std::string& text, PromptButtons buttons) override;
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}

  private:
    std::ostream& m_err;
    std::string m_schedulePath;
    std::function<void()> m_beforeMessage;
};
