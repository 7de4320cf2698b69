#pragma once
// Helpers of the schedule and log tests: a private temporary directory, whole-file reading and
// writing, and prompts that answer from a script and record what they were asked.

#include "platform/UserPrompts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

class CTempDir {
  public:
    CTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tepidor-files-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_path = pattern;
    }
    ~CTempDir() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    std::string Path(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& Root() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The log's three characters outside ASCII, from the UTF-8 of the test's own source.
inline std::string ToWindows1252(std::string text) {
    const std::pair<const char*, char> map[] = {
        {"\xC3\xA9", '\xE9'}, {"\xC2\xB0", '\xB0'}, {"\xC2\xB2", '\xB2'}};
    for (const auto& [utf8, byte] : map)
        for (size_t at; (at = text.find(utf8)) != std::string::npos;)
            text.replace(at, 2, 1, byte);
    return text;
}

// Answers file choices from a queue (an empty optional is a cancel) and records every call, in
// order, as one line of text.
class CScriptedPrompts final : public UserPrompts {
  public:
    std::deque<std::optional<std::string>> m_choices;
    std::vector<std::string> m_events;
    int m_waitDepth = 0;

    bool ChooseFileToOpen(const COpenQuestion& question, std::string& path) override {
        m_events.push_back("choose " + question.title + ": " + question.type.description + " " +
                           question.type.pattern);
        if (m_choices.empty() || !m_choices.front()) {
            if (!m_choices.empty())
                m_choices.pop_front();
            return false;
        }
        path = *m_choices.front();
        m_choices.pop_front();
        return true;
    }
    PromptAnswer ShowMessage(const std::string& text, PromptButtons buttons) override {
        m_events.push_back(std::string(buttons == PromptButtons::Ok ? "ok " : "okcancel ") + text);
        return PromptAnswer::Ok;
    }
    void BeginWaitCursor() override {
        ++m_waitDepth;
        m_events.push_back("wait");
    }
    void EndWaitCursor() override {
        --m_waitDepth;
        m_events.push_back("end wait");
    }
};
