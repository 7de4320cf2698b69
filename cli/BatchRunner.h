#pragma once
// tepidor-batch: reads a schedule, initialises the model, steps it on the calling thread to
// convergence or a limit, writes the run log, and reports. The window's reader, model and log
// are used unchanged; messages meant for a person go to the error stream.
//
// The pieces: the command line (BatchOptions.h), the run (BatchRun.h), the files written from
// its end (BatchOutputs.h), and what is said of it (BatchSummary.h); this file puts them in order.

#include "cli/BatchOptions.h"
#include "cli/BatchOutputs.h"
#include "cli/BatchRun.h"

#include <iosfwd>
#include <string>
#include <vector>

// Runs the whole tool and returns its exit status. `showProgress`: whether `err` is a terminal
// on which a progress line may be redrawn. Without a picture writer, its option is refused.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool showProgress,
             const CBatchPictures& pictures);
inline int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    bool showProgress, CMapPictureWriter writePicture = nullptr) {
    return RunBatch(args, out, err, showProgress, CBatchPictures{writePicture, nullptr, nullptr});
}
