#include "cli/BatchRunner.h"

#include "model/SoilModel.h"
#include "model/TextLines.h"
#include "platform/UserPrompts.h"

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>

namespace {

enum class CBatchStop { Converged, MaxSteps, MaxCycles, NoSentinel };

const char* StopName(CBatchStop stop) {
    switch (stop) {
    case CBatchStop::Converged:
        return "converged";
    case CBatchStop::MaxSteps:
        return "max_steps";
    case CBatchStop::MaxCycles:
        return "max_cycles";
    case CBatchStop::NoSentinel:
        return "no_sentinel";
    }
    return "";
}

// What the run leaves to report: the energies of the last two completed cycles.
struct CRunResult {
    CBatchStop stop = CBatchStop::MaxSteps;
    long long steps = 0;
    long long advancedSteps = 0; // steps that advanced the time: all but a final, stopping one
    double wallSeconds = 0.0;
    std::optional<float> floorHeat;         // J, last completed cycle
    std::optional<float> previousFloorHeat; // J, the cycle before it
    std::optional<float> sourceEnergy;      // J, last completed cycle
};

double RelativeChange(float previous, float latest) {
    return std::fabs((double(previous) - latest) / latest);
}

class CProgress {
  public:
    CProgress(std::ostream& err, bool enabled) : m_err(err), m_enabled(enabled) {}
    ~CProgress() { EndLine(); }
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    // Ends the progress line, so that a message starts on a line of its own.
    void EndLine() {
        if (m_shown)
            m_err << '\n';
        m_shown = false;
    }

    // Cheap on most steps: the clock is read every 64 steps, the line redrawn every 0.25 s.
    void Update(const CSoilModel& model, const CRunResult& run, std::chrono::steady_clock::time_point start) {
        if (!m_enabled || (run.steps & 63) != 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastDraw < std::chrono::milliseconds(250))
            return;
        m_lastDraw = now;
        const double elapsed = std::chrono::duration<double>(now - start).count();
        char change[32] = "-";
        if (run.floorHeat && run.previousFloorHeat)
            std::snprintf(change, sizeof change, "%.4f %%",
                          100.0 * RelativeChange(*run.previousFloorHeat, *run.floorHeat));
        char line[160];
        std::snprintf(line, sizeof line, "\rcycle %d  variation %s  %.0f pas/s  %.1f s   ",
                      model.m_cycleCount, change, elapsed > 0.0 ? double(run.steps) / elapsed : 0.0, elapsed);
        m_err << line << std::flush;
        m_shown = true;
    }

  private:
    std::ostream& m_err;
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

// Messages on the error stream; the only file question, the schedule's, is answered with the
// path given on the command line.
class CStreamPrompts final : public UserPrompts {
  public:
    CStreamPrompts(std::ostream& err, std::string schedulePath, CProgress& progress)
        : m_err(err), m_schedulePath(std::move(schedulePath)), m_progress(progress) {}
    bool ChooseFileToOpen(const std::string&, const std::string&, std::string& path) override {
        path = m_schedulePath;
        return true;
    }
    PromptAnswer ShowMessage(const std::string& text, PromptButtons) override {
        m_progress.EndLine();
        m_err << text << '\n' << std::flush;
        return PromptAnswer::Ok;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}

  private:
    std::ostream& m_err;
    std::string m_schedulePath;
    CProgress& m_progress;
};

bool ParseCount(const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && value >= 0;
}

// Steps the model on this thread while its run flag is set and the limits allow.
CRunResult RunModel(CSoilModel& model, const CBatchOptions& options, CProgress& progress) {
    CRunResult run;
    const auto start = std::chrono::steady_clock::now();
    model.m_running = true;
    while (model.m_running) {
        if (options.maxSteps >= 0 && run.steps >= options.maxSteps) {
            run.stop = CBatchStop::MaxSteps;
            break;
        }
        if (options.maxCycles >= 0 && model.m_cycleCount >= options.maxCycles) {
            run.stop = CBatchStop::MaxCycles;
            break;
        }
        const int cyclesBefore = model.m_cycleCount;
        const float sourceBefore = model.m_exchangerHeat;
        model.Step();
        ++run.steps;
        if (model.m_cycleCount != cyclesBefore) {
            if (model.m_stopReason == CStopReason::Converged) {
                // The converging step returns before resetting the cycle's energies.
                run.previousFloorHeat = model.m_prevCycleFloorHeat;
                run.floorHeat = model.m_floorHeat;
            } else {
                run.previousFloorHeat = run.floorHeat;
                run.floorHeat = model.m_prevCycleFloorHeat;
            }
            run.sourceEnergy = sourceBefore;
        }
        if (model.m_stopReason == CStopReason::Converged) {
            run.stop = CBatchStop::Converged;
        } else if (model.m_stopReason == CStopReason::NoSentinel) {
            run.stop = CBatchStop::NoSentinel;
        } else {
            ++run.advancedSteps;
            progress.Update(model, run, start);
        }
    }
    model.m_running = false;
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// ---- JSON ----

void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (size_t n = 0; n < text.size(); ++n) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        // Multi-byte UTF-8 passes through; a byte that does not start a valid sequence (a
        // path in another encoding) becomes U+FFFD so that the output stays valid JSON.
        size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        if (c > 0xF4)
            length = 0;
        bool valid = length > 0 && n + length <= text.size();
        for (size_t m = 1; valid && m < length; ++m)
            valid = (static_cast<unsigned char>(text[n + m]) & 0xC0) == 0x80;
        if (valid) {
            out.append(text, n, length);
            n += length - 1;
        } else {
            out += "\\ufffd";
        }
    }
    out += '"';
}

template <typename Number> void AppendJsonNumber(std::string& out, Number value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void AppendJsonKwh(std::string& out, const std::optional<float>& joules) {
    if (!joules) {
        out += "null";
        return;
    }
    AppendJsonNumber(out, float(JoulesToKwh(*joules)));
}

std::array<std::string, 4> FinalTextLines(const CSoilState& state) {
    float fieldMin, fieldMax;
    state.FieldRange(&fieldMin, &fieldMax);
    return FormatTextLines(state, fieldMin, fieldMax);
}

std::string SummaryJson(const CSoilState& state, const CRunResult& run, double simulatedHours,
                        const std::string& logPath) {
    std::string j = "{\"converged\": ";
    j += run.stop == CBatchStop::Converged ? "true" : "false";
    j += ", \"stop_reason\": ";
    AppendJsonString(j, StopName(run.stop));
    j += ", \"cycles\": " + std::to_string(state.m_cycleCount);
    j += ", \"steps\": " + std::to_string(run.steps);
    j += ", \"simulated_hours\": ";
    AppendJsonNumber(j, simulatedHours);
    j += ", \"floor_heat_kwh\": ";
    AppendJsonKwh(j, run.floorHeat);
    j += ", \"previous_floor_heat_kwh\": ";
    AppendJsonKwh(j, run.previousFloorHeat);
    j += ", \"source_energy_kwh\": ";
    AppendJsonKwh(j, run.sourceEnergy);
    j += ", \"log\": ";
    AppendJsonString(j, logPath);
    j += ", \"wall_seconds\": ";
    AppendJsonNumber(j, run.wallSeconds);
    j += ", \"steps_per_second\": ";
    AppendJsonNumber(j, run.wallSeconds > 0.0 ? double(run.steps) / run.wallSeconds : 0.0);
    j += ", \"text_lines\": [";
    const auto lines = FinalTextLines(state);
    for (size_t n = 0; n < lines.size(); ++n) {
        if (n > 0)
            j += ", ";
        AppendJsonString(j, lines[n]);
    }
    j += "]}\n";
    return j;
}

std::string KwhText(const std::optional<float>& joules) {
    if (!joules)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(float(JoulesToKwh(*joules))));
    return text;
}

std::string SummaryText(const CSoilState& state, const CRunResult& run, double simulatedHours,
                        const std::string& logPath) {
    // Not the bare "Convergé" of the notice, which standard error has just shown.
    const char* outcome = run.stop == CBatchStop::Converged  ? "R\u00e9sultat : converg\u00e9"
                          : run.stop == CBatchStop::MaxSteps ? "R\u00e9sultat : arr\u00eat\u00e9, nombre de pas atteint"
                          : run.stop == CBatchStop::MaxCycles
                              ? "R\u00e9sultat : arr\u00eat\u00e9, nombre de cycles atteint"
                              : "R\u00e9sultat : arr\u00eat\u00e9, plus de ligne de programme";
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s\n"
                  "Cycles : %d, pas : %lld, temps simul\u00e9 : %.1f h\n"
                  "Chaleur plancher (kWh) : dernier cycle %s, cycle pr\u00e9c\u00e9dent %s\n"
                  "\u00c9nergie de la source (kWh) : %s\n",
                  outcome, state.m_cycleCount, run.steps, simulatedHours, KwhText(run.floorHeat).c_str(),
                  KwhText(run.previousFloorHeat).c_str(), KwhText(run.sourceEnergy).c_str());
    std::string s = text;
    s += "Journal : " + logPath + "\n";
    std::snprintf(text, sizeof text, "Dur\u00e9e : %.2f s (%.0f pas/s)\n", run.wallSeconds,
                  run.wallSeconds > 0.0 ? double(run.steps) / run.wallSeconds : 0.0);
    s += text;
    return s;
}

// The files written from the final state once the run has ended.
bool WriteOutputs(const CBatchOptions& options, const CSoilState& state, CMapPictureWriter writePicture,
                  std::ostream& err) {
    std::string error;
    if (!options.fieldOut.empty() && !WriteFieldNpy(state, options.fieldOut, error)) {
        err << error << '\n';
        return false;
    }
    if (!options.pngOut.empty() &&
        !writePicture(state, options.pngOut, options.pngWidth, options.pngHeight, error)) {
        err << error << '\n';
        return false;
    }
    return true;
}

// "WxH", each between 1 and 16384 pixels.
bool ParseSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    long long w = 0;
    long long h = 0;
    if (!ParseCount(text.substr(0, x), w) || !ParseCount(text.substr(x + 1), h))
        return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

} // namespace

std::string BatchUsage() {
    return "usage : tepidor-batch SCHEDULE [--log FILE] [--max-steps N] [--max-cycles N]\n"
           "                     [--field-out FILE.npy] [--png FILE.png [--size WxH]] [--json] [--quiet]\n"
           "  SCHEDULE            fichier de donn\u00e9es hypocauste (lignes "
           "heure,puissance,temp\u00e9rature)\n"
           "  --log FILE          journal du calcul (par d\u00e9faut HypoFileJJ-MM-AAAA.log ici)\n"
           "  --max-steps N       s'arr\u00eater apr\u00e8s N pas de temps\n"
           "  --max-cycles N      s'arr\u00eater apr\u00e8s N fins de cycle\n"
           "  --field-out FILE    champ de temp\u00e9rature final en .npy (float32, 150 x 100)\n"
           "  --png FILE          image de la carte finale, comme la fen\u00eatre la dessine\n"
           "  --size WxH          taille de l'image en pixels (1200x800 par d\u00e9faut)\n"
           "  --json              r\u00e9sum\u00e9 en un objet JSON sur la sortie standard\n"
           "  --quiet             sans progression\n"
           "Code de sortie : 0 converg\u00e9, 1 arr\u00eat\u00e9 \u00e0 une limite, 2 donn\u00e9es "
           "invalides, 64 usage.\n";
}

bool ParseBatchArguments(const std::vector<std::string>& args, CBatchOptions& options, std::string& error) {
    options = CBatchOptions{};
    bool haveSchedule = false;
    for (size_t n = 0; n < args.size(); ++n) {
        const std::string& a = args[n];
        const auto value = [&](std::string& into) {
            if (n + 1 >= args.size() || args[n + 1].empty()) {
                error = "option " + a + " : valeur manquante";
                return false;
            }
            into = args[++n];
            return true;
        };
        const auto count = [&](long long& into) {
            std::string text;
            if (!value(text))
                return false;
            if (!ParseCount(text, into)) {
                error = "option " + a + " : nombre entier positif attendu, pas \u00ab " + text + " \u00bb";
                return false;
            }
            return true;
        };
        if (a == "--log") {
            if (!value(options.logFile))
                return false;
        } else if (a == "--field-out") {
            if (!value(options.fieldOut))
                return false;
        } else if (a == "--png") {
            if (!value(options.pngOut))
                return false;
        } else if (a == "--size") {
            std::string text;
            if (!value(text))
                return false;
            if (!ParseSize(text, options.pngWidth, options.pngHeight)) {
                error = "option --size : taille WxH attendue (par exemple 1200x800), pas \u00ab " + text + " \u00bb";
                return false;
            }
        } else if (a == "--max-steps") {
            if (!count(options.maxSteps))
                return false;
        } else if (a == "--max-cycles") {
            if (!count(options.maxCycles))
                return false;
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--quiet") {
            options.quiet = true;
        } else if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "option inconnue : " + a;
            return false;
        } else if (haveSchedule) {
            error = "un seul fichier de donn\u00e9es attendu : " + a;
            return false;
        } else if (a.empty()) {
            error = "nom de fichier de donn\u00e9es vide";
            return false;
        } else {
            options.schedulePath = a;
            haveSchedule = true;
        }
    }
    if (!haveSchedule && !options.help) {
        error = "fichier de donn\u00e9es manquant";
        return false;
    }
    return true;
}

bool WriteFieldNpy(const CSoilState& state, const std::string& path, std::string& error) {
    const int columns = state.m_T.Columns();
    const int rows = state.m_T.Rows();
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(columns) +
                         ", " + std::to_string(rows) + "), }";
    // Magic, version, header length, header: padded with blanks and a newline to 64 bytes.
    const size_t prefix = 6 + 2 + 2;
    header.append(63 - (prefix + header.size()) % 64, ' ');
    header += '\n';

    std::string bytes = "\x93NUMPY";
    bytes += char(1);
    bytes += char(0);
    bytes += char(header.size() & 0xFF);
    bytes += char(header.size() >> 8);
    bytes += header;
    const size_t dataOffset = bytes.size();
    bytes.resize(dataOffset + sizeof(float) * state.m_T.Cells().size());
    char* data = bytes.data() + dataOffset;
    for (int i = 0; i < columns; ++i)
        for (int k = 0; k < rows; ++k) {
            const auto bits = std::bit_cast<std::uint32_t>(state.m_T[i][k]);
            char* cell = data + 4 * (size_t(i) * size_t(rows) + size_t(k));
            for (int b = 0; b < 4; ++b)
                cell[b] = char((bits >> (8 * b)) & 0xFF);
        }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr && std::fclose(file) != 0)
        written = false;
    if (!written) {
        error = "Impossible d'\u00e9crire le champ de temp\u00e9rature : " + path + " (" +
                std::strerror(errno) + ")";
        return false;
    }
    return true;
}

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool showProgress,
             CMapPictureWriter writePicture) {
    CBatchOptions options;
    std::string error;
    if (!ParseBatchArguments(args, options, error)) {
        err << "tepidor-batch : " << error << '\n' << BatchUsage();
        return kExitUsage;
    }
    if (!options.pngOut.empty() && writePicture == nullptr) {
        err << "tepidor-batch : --png n'est pas disponible dans cette version, construite sans interface\n";
        return kExitUsage;
    }
    if (options.help) {
        out << BatchUsage();
        return kExitConverged;
    }

    CProgress progress(err, showProgress && !options.quiet);
    CStreamPrompts prompts(err, options.schedulePath, progress);
    auto model = std::make_unique<CSoilModel>();
    model->SetPrompts(&prompts);
    model->m_logDirectory.clear();
    model->m_logFile = options.logFile;

    if (!model->LoadScheduleCommand())
        return kExitBadInput;
    // Checked before Initialize, so that a schedule the model cannot cycle over leaves the
    // day's log as it was.
    if (!model->HasReachableSentinel()) {
        err << "Le fichier de donn\u00e9es n'a pas de ligne de fin de cycle (puissance 999, temp\u00e9rature "
               "999) : "
            << options.schedulePath << '\n';
        return kExitBadInput;
    }

    model->Initialize();
    const CRunResult run = RunModel(*model, options, progress);
    progress.EndLine();
    if (run.stop == CBatchStop::NoSentinel)
        err << "Le programme de chauffe s'est termin\u00e9 sans ligne de fin de cycle.\n";

    const CSoilState& state = *model;
    const double simulatedHours = double(run.advancedSteps) * double(model->m_dt) / 3600.0;
    if (options.json)
        out << SummaryJson(state, run, simulatedHours, model->m_logPath);
    else
        out << SummaryText(state, run, simulatedHours, model->m_logPath);
    out << std::flush;

    const bool written = WriteOutputs(options, state, writePicture, err);
    if (run.stop == CBatchStop::NoSentinel || !written)
        return kExitBadInput;
    return run.stop == CBatchStop::Converged ? kExitConverged : kExitStoppedAtLimit;
}
