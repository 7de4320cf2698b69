#include "cli/BatchRunner.h"
#include "files/OutputFile.h"
#ifdef TEPIDOR_WITH_MAP_PICTURE
#include "ui/Figure.h"
#include "ui/MapPicture.h"
#include "ui/Report.h"
#endif

#include <iostream>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // A stop by a signal while an output is written leaves the target as it was, and no
    // temporary beside it.
    RemoveTemporariesOnSignals();
#ifdef TEPIDOR_WITH_MAP_PICTURE
    const CBatchPictures pictures{&EncodeMapPicture, &EncodeFigure, &WriteReportHtml};
#else
    const CBatchPictures pictures{};
#endif
    return RunBatch(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1, pictures);
}
