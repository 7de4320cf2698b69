// Feeds arbitrary bytes to the model as a schedule file and, when the load accepts it, runs a
// bounded number of steps: every value the model stores must stay finite.
#include "FuzzFile.h"

#include "files/LoggedModel.h"
#include "files/ScheduleReader.h"

#include <cmath>
#include <cstdlib>

namespace {
// Enough for a few short cycles and the rows of a day; each costs a step of the whole field.
constexpr int kMaxSteps = 300;

bool AllFinite(const CSoilModel& m) {
    int columns, rows;
    float lengthX, lengthY;
    m.GetGeometry(&columns, &rows, &lengthX, &lengthY);
    for (int i = 0; i < columns; ++i)
        for (int k = 0; k < rows; ++k)
            if (!std::isfinite(m.CellAt(i, k)))
                return false;
    const CSoilState& s = m.State();
    const float values[] = {s.m_time, s.m_power, s.m_extTemp, s.m_floorHeat, s.m_exchangerHeat, s.m_prevCycleFloorHeat};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return std::isfinite(m.FloorHeatFlux());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string& path = WriteFuzzFile(data, size);
    CLoggedModel model;
    model.Kernel().SetThreads(1);
    model.Log().SetFile(path + ".d/run.log"); // no such directory: the records are dropped
    model.SetSchedulePath(path);
    if (!LoadSchedule(model))
        return 0;
    model.Initialize();
    model.Start();
    for (int n = 0; n < kMaxSteps && model.IsRunning(); ++n)
        model.Step();
    if (!AllFinite(model))
        std::abort();
    return 0;
}
