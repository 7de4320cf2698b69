// The run log: a Windows-1252 text file with CR LF line ends, named after the day of the
// initialisation, holding the parameters, the schedule and one record per simulated hour.
// Every write opens the file, appends and closes it, so that a record is on disk as soon as it
// is written and others may read the file during a run. Write failures are silent.
#include "files/LogFormat.h"
#include "files/StudyLogLines.h"
#include "model/SoilModel.h"
#include "platform/Platform.h"

#include <cstdio>
#include <utility>

namespace {
// The three characters of the log outside ASCII, as Windows-1252 bytes.
#define E_ACUTE "\xE9"
#define DEGREE "\xB0"
#define SQUARED "\xB2"

// Appends `text` at the end of the file, creating it if needed. False when nothing could be
// opened; a failure after the open loses what was not written, without a word.
bool AppendToFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr)
        return false;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return true;
}
} // namespace

void CSoilModel::PrepareLogFile() {
    m_logPath = !m_logFile.empty() ? m_logFile : m_logDirectory + "HypoFile" + LocalDateText() + ".log";
    std::remove(m_logPath.c_str());
}

void CSoilModel::WriteLogHeader() {
    std::string h;
    h.reserve(512 + 96 * m_schedTime.size());
    h += "Dimension domaine : x ";
    AppendFixed(h, m_lengthX);
    h += " y ";
    AppendFixed(h, m_lengthY);
    h += "\r\nProfondeur hypocauste ";
    AppendFixed(h, m_sourceDepth);
    h += "\r\nPosition isolants verticaux ";
    AppendFixed(h, m_wallX1);
    h += " ";
    AppendFixed(h, m_wallX2);
    h += "\r\nMasse volumique (kg/m3) ";
    AppendFixed(h, m_density);
    h += "\r\nCapacit" E_ACUTE " thermique massique (J/kg/" DEGREE ") ";
    AppendFixed(h, m_heatCapacity);
    h += "\r\nConductivit" E_ACUTE " thermique (W/m/" DEGREE ") ";
    AppendFixed(h, m_conductivity);
    h += "\r\nCoefficient de diffusivit" E_ACUTE " thermique (m" SQUARED "/s) ";
    AppendExponent(h, m_diffusivity);
    h += "\r\nPas de temps (s) ";
    AppendFixed(h, m_dt);
    h += "\r\nPas d'espace x ";
    AppendFixed(h, m_dx);
    h += " y ";
    AppendFixed(h, m_dy);
    h += "\r\n";
    h += StudyLogLines(Parameters());

    const size_t n = m_schedTime.size();
    for (size_t r = 0; r + 1 < n; ++r) {
        h += "A partir de ";
        AppendFixed(h, m_schedTime[r], 1, 6);
        h += " heures, puissance " E_ACUTE "changeur=";
        AppendFixed(h, m_schedPower[r], 1, 6);
        h += " W, temp" E_ACUTE "rature ext=";
        AppendFixed(h, m_schedExtTemp[r], 1, 5);
        h += DEGREE "\r\n";
    }
    // An empty schedule has no last row to restart from.
    if (n > 0) {
        h += "A partir de ";
        AppendFixed(h, m_schedTime[n - 1], 1, 6);
        h += " heures on recommence ...\r\n";
    }
    h += "Date (heures);Temp" E_ACUTE "rature Sol;Temp" E_ACUTE "ratureEchangeur;"
         "CumulChaleurEchangeur(kWh);CumulChaleurTransf" E_ACUTE "r" E_ACUTE "eSol(kWh)\r\n";
    AppendToFile(m_logPath, h);
}

void CSoilModel::WriteHourlyRecord() {
    // The common case, a step that ends no hour, stops here: no formatting, no file.
    if (!(m_time > -2147483648.0f && m_time < 2147483648.0f))
        return;
    const long long seconds = static_cast<long long>(m_time);
    if (!(seconds % 3600 < m_dt))
        return;

    float floorKwh, sourceKwh;
    CumulativeEnergies(&floorKwh, &sourceKwh);
    const float x = m_lengthX * 0.5f;
    std::string line;
    line.reserve(96);
    AppendFixed(line, TimeHours());
    line += ';';
    AppendFixed(line, ProbeTemperature(x, 0.0f));
    line += ';';
    AppendFixed(line, ProbeTemperature(x, m_sourceDepth));
    line += ';';
    AppendFixed(line, sourceKwh);
    line += ';';
    AppendFixed(line, floorKwh);
    AppendLogLine(std::move(line));
}

void CSoilModel::AppendLogLine(std::string line) {
    line += "\r\n";
    AppendToFile(m_logPath, line);
}
