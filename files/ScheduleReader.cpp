// The schedule file's format: comment lines, data rows of three numbers, and the row whose
// third value is 999 that ends the reading.
#include "files/ScheduleReader.h"

#include "model/SoilModel.h"
#include "platform/UserPrompts.h"

#include <cmath>
#include <string>

#include <locale.h>

namespace {

// The point is the decimal separator whatever locale the process runs in (Qt sets the user's).
float ToFloatInCLocale(const std::string& token) {
#ifdef _WIN32
    // Being static, the locale is created on the first call only and kept for the life of the
    // process, so reading a long file does not create one per number.
    static const _locale_t c = _create_locale(LC_ALL, "C");
    return _strtof_l(token.c_str(), nullptr, c);
#else
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtof_l(token.c_str(), nullptr, c);
#endif
}

// Compares characters directly, so the user's locale has no say in what counts as a blank.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads one number at `pos`, leaving `pos` behind it.
bool ScanNumber(std::string_view line, size_t& pos, float* value) {
    // Works on a copy: a refusal leaves `pos` and `*value` as they were.
    size_t p = pos;
    while (p < line.size() && IsSpace(line[p]))
        ++p;
    const size_t start = p;
    if (p < line.size() && (line[p] == '+' || line[p] == '-'))
        ++p;
    // Without this test "0x10" would read as 0 and stop at the x. As the third number of a row it
    // would even be accepted, since the rest of the line is ignored.
    if (p + 1 < line.size() && line[p] == '0' && (line[p + 1] == 'x' || line[p + 1] == 'X'))
        return false;
    // Counts the digits on both sides of the point together, so "5." and ".5" are numbers while
    // "." and "-" are not.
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
    // `end` closes the text that is converted and `p` the text that is consumed. For "12e+,7" the
    // value comes from "12", but `p` moves past "e+" to the comma, where the caller expects it.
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
    // The view has no terminating null, which the conversion needs, hence the copy of just this
    // number.
    const float v = ToFloatInCLocale(std::string(line.substr(start, end - start)));
    // A number too large for a float, such as 1e39, converts to infinity and is refused; one too
    // small is kept as whatever the conversion gives.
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
    // The numbers are gathered here first, so the caller's three values change only when the whole
    // row parses.
    float v[3];
    for (int n = 0; n < 3; ++n) {
        if (!ScanNumber(line, pos, &v[n]))
            return false;
        if (n < 2) {
            // Blanks are skipped before a number but not after it: "1, 2,3" is a row, "1 ,2,3" is
            // not.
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

// Clears the rows and the fault of an earlier read, so one reader can be used for several files.
bool CScheduleReader::Open(const std::string& path) {
    m_rows.clear();
    m_fault = CScheduleFault::None;
    m_faultLine = 0;
    m_faultBound = CRowBound::None;
    if (m_file.Open(path))
        return true;
    m_fault = CScheduleFault::CannotOpen;
    return false;
}

// Closes the file but keeps the rows already read; calling ReadRows again without Open then gives
// CannotOpen.
bool CScheduleReader::Fail(CScheduleFault fault, int line, CRowBound bound) {
    m_file.Close();
    m_fault = fault;
    m_faultLine = line;
    m_faultBound = bound;
    return false;
}

bool CScheduleReader::ReadRows() {
    if (!m_file.IsOpen())
        return Fail(CScheduleFault::CannotOpen, 0);
    CLineReader reader;
    // Comment lines count too, so the number matches what a text editor shows.
    for (int number = 1;; ++number) {
        // At the end the line reader says "EOF", which a line of the file may say too.
        if (m_file.AtEnd())
            return Fail(CScheduleFault::EndOfFile, number);
        const std::string line = reader.ReadTextLine(m_file);
        // Only a # in the first column makes a comment; after a blank it is a bad line, as is an
        // empty line.
        if (!line.empty() && line[0] == '#')
            continue;
        CScheduleRow row;
        if (!ParseScheduleRow(line, &row.hour, &row.power, &row.extTemp))
            return Fail(CScheduleFault::BadLine, number);
        if (const CRowBound bound = RowOutOfBounds(row); bound != CRowBound::None)
            return Fail(CScheduleFault::OutOfBounds, number, bound);
        m_rows.push_back(row);
        // The exact comparison holds because a float represents 999 exactly, so "999.0" and
        // "9.99e2" end the reading as well. The row has been stored by then: the schedule includes
        // it.
        if (row.extTemp == 999.0f)
            break;
    }
    m_file.Close();
    return true;
}

std::string CScheduleReader::FaultDetail() const {
    // The parenthesis stays open here; each case that uses the text closes it, after its own
    // explanation if it has one.
    const std::string line = " (ligne " + std::to_string(m_faultLine);
    switch (m_fault) {
    case CScheduleFault::None:
    case CScheduleFault::CannotOpen:
        return "";
    case CScheduleFault::BadLine:
        return line + ")";
    case CScheduleFault::EndOfFile:
        return line + " : fin du fichier avant une ligne dont la troisième valeur est 999)";
    case CScheduleFault::OutOfBounds:
        break;
    }
    const std::string bound = RowBoundText(m_faultBound);
    return line + (bound.empty() ? "" : " : " + bound) + ")";
}

std::string RowBoundText(CRowBound bound) {
    switch (bound) {
    case CRowBound::Hour:
        return "heure hors des bornes, de -100000 à 100000 h";
    case CRowBound::Power:
        return "puissance hors des bornes, de -1e9 à 1e9 W";
    case CRowBound::ExteriorTemperature:
        return "température extérieure hors des bornes, de -273,15 à 10000 °C";
    case CRowBound::None:
        break;
    }
    return "";
}

void ChooseScheduleFile(CSoilModel& model) {
    std::string path;
    const COpenQuestion question{"Ouvrir un programme de chauffe",
                                 {"Fichier de données hypocauste (*.txt)", "*.txt"},
                                 CFileKind::Schedule};
    if (model.Prompts().ChooseFileToOpen(question, path))
        model.SetSchedulePath(path);
}

bool LoadSchedule(CSoilModel& model, std::string* faultDetail) {
    if (faultDetail != nullptr)
        faultDetail->clear();
    const std::string path = model.SchedulePath();
    if (path.empty())
        return false;
    CScheduleReader reader;
    if (!reader.Open(path)) {
        model.Prompts().ShowMessage("Impossible d'ouvrir le fichier de données" + path, PromptButtons::OkCancel);
        return false;
    }
    {
        // The block ends the wait cursor on both ways out, before the rows are handed to the
        // model.
        CWaitCursor wait(model.Prompts());
        if (!reader.ReadRows()) {
            if (faultDetail != nullptr)
                *faultDetail = reader.FaultDetail();
            return false; // the rows in use stay as they were
        }
    }
    // Reached only once the closing row has been read, so the model never receives part of a file.
    model.ReplaceSchedule(reader.TakeRows());
    return true;
}

bool LoadScheduleCommand(CSoilModel& model) {
    // Cancelling the choice does not stop the command: the path already set is loaded again, and
    // with no path the load fails and the message below is shown.
    ChooseScheduleFile(model);
    std::string detail;
    const bool loaded = LoadSchedule(model, &detail);
    if (!loaded)
        model.Prompts().ShowMessage("Erreur dans la structure des données" + detail, PromptButtons::Ok);
    return loaded;
}
