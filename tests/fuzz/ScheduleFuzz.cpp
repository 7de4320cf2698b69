// Feeds arbitrary bytes to the schedule reader as a file and checks what a load may leave.
#include "model/SoilModel.h"
#include "platform/UserPrompts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
std::string TemporaryPath() {
    char name[] = "/tmp/tepidor-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    close(fd);
    return name;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const std::string path = TemporaryPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);

    CSoilModel model;
    model.m_schedulePath = path;
    const bool loaded = model.LoadSchedule();

    const size_t rows = model.m_schedTime.size();
    if (model.m_schedPower.size() != rows || model.m_schedExtTemp.size() != rows)
        std::abort();
    for (size_t n = 0; n < rows; ++n)
        if (!std::isfinite(model.m_schedTime[n]) || !std::isfinite(model.m_schedPower[n]) ||
            !std::isfinite(model.m_schedExtTemp[n]))
            std::abort();
    if (loaded && (rows == 0 || model.m_schedExtTemp.back() != 999.0f))
        std::abort();
    return 0;
}
