/*
 * Answers prompts without waiting for anyone: a file question gets the path given at construction,
 * and a message goes to the stream and returns Ok.
 */
#include "platform/StreamPrompts.h"

#include <ostream>
#include <utility>

CStreamPrompts::CStreamPrompts(std::ostream& err, std::string schedulePath,
                               std::function<void()> beforeMessage)
    : m_err(err), m_schedulePath(std::move(schedulePath)), m_beforeMessage(std::move(beforeMessage)) {}

bool CStreamPrompts::ChooseFileToOpen(const COpenQuestion&, std::string& path) {
    path = m_schedulePath;
    return true;
}

PromptAnswer CStreamPrompts::ShowMessage(const std::string& text, PromptButtons) {
    // The hook is optional; calling an empty std::function would throw.
    if (m_beforeMessage)
        m_beforeMessage();
    m_err << text << '\n' << std::flush;
    return PromptAnswer::Ok;
}
