// Feeds arbitrary words to the batch tool's command-line parser (NUL separates the words) and
// checks that it never throws, and that what it accepts is a usable set of options.
#include "cli/BatchRunner.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t n = 0; n < size; ++n) {
        if (data[n] == '\0')
            args.emplace_back();
        else
            args.back() += char(data[n]);
    }
    CBatchOptions options;
    std::string error;
    if (!ParseBatchArguments(args, options, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    // A study file may name the schedule, and --print-params needs none.
    const bool usable =
        options.help || options.printParams || !options.paramsFile.empty() || !options.schedulePath.empty();
    const bool sized = options.pngWidth >= 1 && options.pngWidth <= 16384 && options.pngHeight >= 1 &&
                       options.pngHeight <= 16384;
    // --threads takes 1 to 64, or auto (0).
    if (!usable || !sized || options.maxSteps < -1 || options.maxCycles < -1 || options.threads < 0 ||
        options.threads > 64)
        std::abort();
    CFigureFormat format;
    if (!options.figureOut.empty() && !FigureFormatOf(options.figureOut, format))
        std::abort();
    return 0;
}
