#pragma once
// Helpers of the batch tool's tests: the example schedule, the runner driven in-process, the
// executable run by a shell, and the JSON summary read back.

#include "files/FilesFixture.h"

#include "cli/BatchRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

inline const std::string kWinter = std::string(TEPIDOR_EXAMPLES_DIR) + "/hiver-semaine.txt";

struct CBatchResult {
    int status;
    std::string out;
    std::string err;
};

inline CBatchResult RunTool(const std::vector<std::string>& args, bool showProgress = false) {
    std::ostringstream out, err;
    const int status = RunBatch(args, out, err, showProgress);
    return {status, out.str(), err.str()};
}

// The summary object, or null when the text is not one.
inline nlohmann::json JsonOf(const std::string& json) { return nlohmann::json::parse(json, nullptr, false); }

// The JSON text of a member of the summary object.
inline std::string JsonValue(const std::string& json, const std::string& key) {
    const nlohmann::json j = JsonOf(json);
    return j.is_object() && j.contains(key) ? j[key].dump() : "<missing>";
}

inline double JsonNumber(const std::string& json, const std::string& key) {
    const nlohmann::json j = JsonOf(json);
    return j.is_object() && j.contains(key) && j[key].is_number() ? j[key].get<double>() : std::nan("");
}

// Runs the executable through the shell: `before` (shell commands, e.g. limits), then the tool
// with `args` (shell words), its standard error into `errFile`. Returns the exit status (-1 when
// it did not exit) and standard output.
inline std::pair<int, std::string> RunExecutable(const std::string& args, const std::string& before = "",
                                                 const std::string& errFile = "/dev/null") {
    const std::string command = before + "'" + TEPIDOR_BATCH_PATH + "' " + args + " 2>'" + errFile + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {-1, ""};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}
