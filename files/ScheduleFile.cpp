// The schedule file: the choice of the file, the reading of its rows into the model, and the
// load command shared by the window and the batch tool.
#include "files/LineReader.h"
#include "files/ScheduleRow.h"
#include "model/SoilModel.h"
#include "platform/UserPrompts.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <locale.h>

namespace {

// The point is the decimal separator whatever locale the process runs in (Qt sets the user's).
float ToFloatInCLocale(const std::string& token) {
#ifdef _WIN32
    static const _locale_t c = _create_locale(LC_ALL, "C");
    return _strtof_l(token.c_str(), nullptr, c);
#else
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtof_l(token.c_str(), nullptr, c);
#endif
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads one number at `pos`, leaving `pos` behind it.
bool ScanNumber(std::string_view line, size_t& pos, float* value) {
    size_t p = pos;
    while (p < line.size() && IsSpace(line[p]))
        ++p;
    const size_t start = p;
    if (p < line.size() && (line[p] == '+' || line[p] == '-'))
        ++p;
    if (p + 1 < line.size() && line[p] == '0' && (line[p + 1] == 'x' || line[p + 1] == 'X'))
        return false;
    size_t digits = 0;
    while (p < line.size() && IsDigit(line[p]))
        ++p, ++digits;
    if (p < line.size() && line[p] == '.') {
        ++p;
        while (p < line.size() && IsDigit(line[p]))
            ++p, ++digits;
    }
    if (digits == 0)
        return false;
    size_t end = p;
    if (p < line.size() && (line[p] == 'e' || line[p] == 'E')) {
        ++p;
        if (p < line.size() && (line[p] == '+' || line[p] == '-'))
            ++p;
        size_t exponentDigits = 0;
        while (p < line.size() && IsDigit(line[p]))
            ++p, ++exponentDigits;
        // An exponent mark without digits is consumed and means nothing, as glibc's scanf does.
        if (exponentDigits > 0)
            end = p;
    }
    const float v = ToFloatInCLocale(std::string(line.substr(start, end - start)));
    if (std::isinf(v))
        return false;
    *value = v;
    pos = p;
    return true;
}

// Shows the wait cursor for as long as it lives.
class CWaitCursor {
  public:
    explicit CWaitCursor(UserPrompts& prompts) : m_prompts(prompts) { m_prompts.BeginWaitCursor(); }
    ~CWaitCursor() { m_prompts.EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

  private:
    UserPrompts& m_prompts;
};

} // namespace

bool ParseScheduleRow(std::string_view line, float* hour, float* power, float* extTemp) {
    size_t pos = 0;
    float v[3];
    for (int n = 0; n < 3; ++n) {
        if (!ScanNumber(line, pos, &v[n]))
            return false;
        if (n < 2) {
            if (pos >= line.size() || line[pos] != ',')
                return false;
            ++pos;
        }
    }
    *hour = v[0];
    *power = v[1];
    *extTemp = v[2];
    return true;
}

void CSoilModel::AddScheduleRow(float hour, float power, float extTemp) {
    // Under the mutex: a load may run while the worker reads the schedule.
    const auto lock = LockBetweenSteps();
    m_schedTime.push_back(hour);
    m_schedPower.push_back(power);
    m_schedExtTemp.push_back(extTemp);
}

void CSoilModel::ChooseScheduleFile() {
    std::string path;
    if (Prompts().ChooseFileToOpen("Fichier de données hypocauste (*.txt)", "*.txt", path))
        m_schedulePath = path;
}

bool CSoilModel::LoadSchedule() {
    if (m_schedulePath.empty())
        return false;
    CInputFile file;
    if (!file.Open(m_schedulePath)) {
        Prompts().ShowMessage("Impossible d'ouvrir le fichier de données" + m_schedulePath,
                              PromptButtons::OkCancel);
        return false;
    }
    CWaitCursor wait(Prompts());
    CLineReader reader;
    float lastExtTemp = 0.0f;
    while (lastExtTemp != 999.0f) {
        const std::string line = reader.ReadTextLine(file);
        if (!line.empty() && line[0] == '#')
            continue;
        float hour, power, extTemp;
        if (!ParseScheduleRow(line, &hour, &power, &extTemp))
            return false; // the rows stored so far stay
        AddScheduleRow(hour, power, extTemp);
        lastExtTemp = extTemp;
    }
    return true;
}

bool CSoilModel::LoadScheduleCommand() {
    ChooseScheduleFile();
    const bool loaded = LoadSchedule();
    if (!loaded)
        Prompts().ShowMessage("Erreur dans la structure des données", PromptButtons::Ok);
    return loaded;
}
