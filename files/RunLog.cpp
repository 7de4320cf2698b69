#include "files/RunLog.h"

#include "files/LogFormat.h"
#include "files/OutputFile.h"
#include "files/StudyLogLines.h"
#include "model/SoilModel.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// The three characters of the log outside ASCII, as Windows-1252 bytes.
#define E_ACUTE "\xE9"
#define DEGREE "\xB0"
#define SQUARED "\xB2"
#define A_GRAVE "\xE0"
#define TIMES "\xD7"

// Numbered names after the plain one, for runs started the same day beside others.
constexpr int kMaxLogNumber = 99;

// Opens for appending a regular file, creating it if needed, never through a link. O_NONBLOCK
// keeps a pipe put in the log's place from blocking the run; it changes nothing on a file.
int OpenForAppend(const std::string& path, struct stat& s) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}
} // namespace

CRunLog::CRunLog() : m_directory(DefaultLogDirectory()) {}

CRunLog::~CRunLog() {
    Release();
}

void CRunLog::Release() {
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

CRunLog::CTake CRunLog::Take(const std::string& path, const std::vector<std::string>& keep) {
    const std::string refused = "Journal refus\u00e9 : " + path;
    // Looked at before anything is opened: opening a device may itself do something.
    struct stat s;
    if (::lstat(path.c_str(), &s) == 0) {
        if (S_ISLNK(s.st_mode)) {
            m_error = refused + " est un lien symbolique";
            return CTake::Refused;
        }
        if (!S_ISREG(s.st_mode)) {
            m_error = refused + " n'est pas un fichier ordinaire";
            return CTake::Refused;
        }
        for (const std::string& other : keep)
            if (!other.empty() && SameFile(path, other)) {
                m_error = refused + " est aussi un fichier d'entr\u00e9e ou de sortie du calcul";
                return CTake::Refused;
            }
    }
    const int fd = OpenForAppend(path, s);
    if (fd < 0) {
        m_error = errno == ELOOP || errno == EINVAL
                      ? refused + " n'est pas un fichier ordinaire"
                      : "Impossible de cr\u00e9er le journal : " + path + " (" + SystemReason(errno) + ")";
        return CTake::Refused;
    }
    const bool alreadyHeld = m_lockFd >= 0 && s.st_dev == m_lockDevice && s.st_ino == m_lockInode;
    if (!alreadyHeld && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        m_error = refused + " est utilis\u00e9 par un autre calcul";
        return CTake::InUse;
    }
    // Emptied rather than deleted, so that the lock stays on the file others will open.
    if (::ftruncate(fd, 0) != 0) {
        m_error = "Impossible de vider le journal : " + path + " (" + SystemReason(errno) + ")";
        ::close(fd);
        return CTake::Refused;
    }
    if (alreadyHeld) {
        ::close(fd);
    } else {
        Release();
        m_lockFd = fd;
        m_lockDevice = s.st_dev;
        m_lockInode = s.st_ino;
    }
    m_path = path;
    return CTake::Taken;
}

bool CRunLog::Prepare(const std::string& fixedPath, const std::string& directory, const std::string& date,
                      const std::vector<std::string>& keep) {
    m_error.clear();
    m_headerLost = false;
    m_lostRecords = 0;
    m_lastWriteError.clear();
    m_number = 1;
    m_path = !fixedPath.empty() ? fixedPath : directory + "HypoFile" + date + ".log";
    const std::string plain = m_path;
    for (int n = 1;; ++n) {
        const std::string path =
            n == 1 ? plain : directory + "HypoFile" + date + "-" + std::to_string(n) + ".log";
        const CTake taken = Take(path, keep);
        if (taken == CTake::Taken) {
            m_number = n;
            m_error.clear(); // a name in use before this one
            return true;
        }
        if (taken == CTake::Refused || !fixedPath.empty() || n == kMaxLogNumber)
            break;
    }
    Release();
    m_path = plain;
    return false;
}

void CRunLog::BeginRun(const std::vector<std::string>& inputs) {
    Prepare(m_file, m_directory, LocalDateText(), inputs);
}

void CRunLog::RunHeader(const CRunHeader& header) { WriteHeader(header); }

bool CRunLog::Append(const std::string& text) {
    if (m_path.empty())
        return false;
    const auto lost = [&](int reason) {
        m_lastWriteError = SystemReason(reason);
        return false;
    };
    if (!m_error.empty())
        return lost(EBADF);
    // By name each time: a log deleted during a run is created again.
    struct stat s;
    const int fd = OpenForAppend(m_path, s);
    if (fd < 0)
        return lost(errno);
    if (s.st_dev != m_lockDevice || s.st_ino != m_lockInode) {
        // Deleted and created again: hold the new file, unless another run holds it already.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return lost(EWOULDBLOCK);
        }
        Release();
        m_lockFd = ::dup(fd);
        m_lockDevice = s.st_dev;
        m_lockInode = s.st_ino;
    }
    // One write; a short one (a full disk) is cut back, so that no half line stays before
    // the records that may follow. Writing the rest gives the system's reason.
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written == ssize_t(text.size())) {
        ::close(fd);
        return true;
    }
    int reason = errno;
    if (written >= 0) {
        reason = ::write(fd, text.data() + written, text.size() - size_t(written)) < 0 ? errno : ENOSPC;
        if (::ftruncate(fd, s.st_size) != 0)
            reason = errno;
    }
    ::close(fd);
    return lost(reason);
}

void CRunLog::WriteHeader(const CRunHeader& header) {
    const CSoilState& state = header.state;
    const std::vector<float>& hours = header.hours;
    const std::vector<float>& powers = header.powers;
    const std::vector<float>& extTemps = header.extTemps;
    std::string h;
    h.reserve(512 + 96 * hours.size());
    h += "Dimension domaine : x ";
    AppendFixed(h, state.m_lengthX);
    h += " y ";
    AppendFixed(h, state.m_lengthY);
    h += "\r\nProfondeur hypocauste ";
    AppendFixed(h, state.m_sourceDepth);
    h += "\r\nPosition isolants verticaux ";
    AppendFixed(h, state.m_wallX1);
    h += " ";
    AppendFixed(h, state.m_wallX2);
    h += "\r\nMasse volumique (kg/m3) ";
    AppendFixed(h, state.m_density);
    h += "\r\nCapacit" E_ACUTE " thermique massique (J/kg/" DEGREE ") ";
    AppendFixed(h, state.m_heatCapacity);
    h += "\r\nConductivit" E_ACUTE " thermique (W/m/" DEGREE ") ";
    AppendFixed(h, state.m_conductivity);
    h += "\r\nCoefficient de diffusivit" E_ACUTE " thermique (m" SQUARED "/s) ";
    AppendExponent(h, state.m_diffusivity);
    h += "\r\nPas de temps (s) ";
    AppendFixed(h, state.m_dt);
    h += "\r\nPas d'espace x ";
    if (header.mesh) {
        // The conservative scheme's graded mesh: its narrowest and widest cells, and their count.
        const CMeshSummary& m = *header.mesh;
        AppendFixed(h, m.minX);
        h += " " A_GRAVE " ";
        AppendFixed(h, m.maxX);
        h += " y ";
        AppendFixed(h, m.minDepth);
        h += " " A_GRAVE " ";
        AppendFixed(h, m.maxDepth);
        h += " (" + std::to_string(m.columns) + " " TIMES " " + std::to_string(m.rows) + " = " +
             std::to_string(m.columns * m.rows) + " mailles)";
    } else {
        AppendFixed(h, state.m_dx);
        h += " y ";
        AppendFixed(h, state.m_dy);
    }
    h += "\r\n";
    h += StudyLogLines(header.parameters);

    const size_t n = hours.size();
    for (size_t r = 0; r + 1 < n; ++r) {
        h += "A partir de ";
        AppendFixed(h, hours[r], 1, 6);
        h += " heures, puissance " E_ACUTE "changeur=";
        AppendFixed(h, powers[r], 1, 6);
        h += " W, temp" E_ACUTE "rature ext=";
        AppendFixed(h, extTemps[r], 1, 5);
        h += DEGREE "\r\n";
    }
    // An empty schedule has no last row to restart from.
    if (n > 0) {
        h += "A partir de ";
        AppendFixed(h, hours[n - 1], 1, 6);
        h += " heures on recommence ...\r\n";
    }
    h += "Date (heures);Temp" E_ACUTE "rature Sol;Temp" E_ACUTE "ratureEchangeur;"
         "CumulChaleurEchangeur(kWh);CumulChaleurTransf" E_ACUTE "r" E_ACUTE "eSol(kWh)\r\n";
    if (!Append(h))
        m_headerLost = true;
}

void CRunLog::HourlyRecord(const CHourRecord& record) {
    std::string line;
    line.reserve(96);
    AppendFixed(line, record.hour);
    line += ';';
    AppendFixed(line, record.surface);
    line += ';';
    AppendFixed(line, record.sourceDepth);
    line += ';';
    AppendFixed(line, record.sourceKwh);
    line += ';';
    AppendFixed(line, record.floorKwh);
    AppendLine(std::move(line));
}

void CRunLog::AppendLine(std::string line) {
    line += "\r\n";
    if (!Append(line))
        ++m_lostRecords;
}
