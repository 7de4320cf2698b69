#pragma once
// tepidor-batch: reads a schedule, initialises the model, steps it on the calling thread to
// convergence or a limit, writes the run log, and reports. The window's reader, model and log
// are used unchanged; messages meant for a person go to the error stream.

#include <iosfwd>
#include <string>
#include <vector>

struct CSoilState;

enum BatchExit : int {
    kExitConverged = 0,
    kExitStoppedAtLimit = 1,
    kExitBadInput = 2,
    kExitUsage = 64,
};

struct CBatchOptions {
    std::string schedulePath;
    std::string logFile;      // empty: the dated name in the current directory
    long long maxSteps = -1;  // < 0: no limit
    long long maxCycles = -1; // < 0: no limit
    std::string fieldOut;     // .npy of the final field, when set
    std::string pngOut;       // picture of the final map, when set
    int pngWidth = 1200;
    int pngHeight = 800;
    bool json = false;
    bool quiet = false;
    bool help = false;
};

// Parses the arguments that follow the program's name. False on bad usage, with the reason.
bool ParseBatchArguments(const std::vector<std::string>& args, CBatchOptions& options, std::string& error);

// The usage text, one option per line.
std::string BatchUsage();

// Writes the field m_T as a NumPy .npy file: float32 little-endian, shape (columns, rows), C order.
bool WriteFieldNpy(const CSoilState& state, const std::string& path, std::string& error);

// Draws the map of a state into a PNG file; the interface library gives the one the window uses.
using CMapPictureWriter = bool (*)(const CSoilState& state, const std::string& path, int width, int height,
                                   std::string& error);

// Runs the whole tool and returns its exit status. `showProgress`: whether `err` is a terminal
// on which a progress line may be redrawn. Without a picture writer, --png is refused.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool showProgress,
             CMapPictureWriter writePicture = nullptr);
