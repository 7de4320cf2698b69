// Feeds arbitrary bytes to the schedule reader as a file and checks what a load may leave: rows
// a run can carry, ending on a 999 row when the load succeeded.
#include "FuzzFile.h"

#include "files/ScheduleReader.h"
#include "model/SoilModel.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string& path = WriteFuzzFile(data, size);

    CSoilModel model;
    model.SetSchedulePath(path);
    const bool loaded = LoadSchedule(model);

    const size_t rows = model.ScheduleTimes().size();
    if (model.SchedulePowers().size() != rows || model.ScheduleExtTemps().size() != rows)
        std::abort();
    for (size_t n = 0; n < rows; ++n)
        if (RowOutOfBounds({model.ScheduleTimes()[n], model.SchedulePowers()[n], model.ScheduleExtTemps()[n]}) !=
            CRowBound::None)
            std::abort();
    if (loaded && (rows == 0 || model.ScheduleExtTemps().back() != 999.0f))
        std::abort();
    return 0;
}
