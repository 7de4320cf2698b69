// Feeds arbitrary bytes to the study reader as a file. A file read as a study must come back
// the same through the writer's text: every value bit for bit, and the schedule's path.
#include "files/StudyFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
std::string TemporaryPath() {
    char name[] = "/tmp/tepidor-study-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    close(fd);
    return name;
}

void Write(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size))
        std::abort();
    std::fclose(f);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const std::string path = TemporaryPath();
    Write(path, data, size);
    CStudy study;
    std::string error;
    const CStudyRead read = ReadStudyFile(path, study, error);
    if (read != CStudyRead::Study) {
        // Every refusal says why.
        if (error.empty())
            std::abort();
        return 0;
    }
    std::string problem;
    const std::string text = FormatStudy(study, problem);
    if (text.empty())
        return 0; // a schedule path that is not UTF-8 is refused by the writer
    Write(path, text.data(), text.size());
    CStudy again;
    if (ReadStudyFile(path, again, error) != CStudyRead::Study)
        std::abort();
    for (const CParameterKey& key : ParameterKeys()) {
        const double a = ParameterValue(study.parameters, key);
        const double b = ParameterValue(again.parameters, key);
        if (std::memcmp(&a, &b, sizeof a) != 0)
            std::abort();
    }
    if (again.schedulePath != study.schedulePath)
        std::abort();
    return 0;
}
