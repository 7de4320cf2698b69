/*
 * Reads a regular file through a buffer and cuts it into lines. After a successful Open, bytes are
 * taken from between m_next and m_end, and Refill loads the next block when the two meet.
 * ReadTextLine builds its line from single Reads.
 */
#include "files/LineReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#define TEPIDOR_OPEN_FLAGS (_O_RDONLY | _O_BINARY)
#define open _open
#define read _read
#define close _close
#define fstat _fstat
using StatBuffer = struct _stat;
#else
#include <unistd.h>
// Non-blocking so that opening a pipe without a writer returns at once (and is then refused).
#define TEPIDOR_OPEN_FLAGS (O_RDONLY | O_NONBLOCK | O_CLOEXEC)
using StatBuffer = struct stat;
#endif

CInputFile::~CInputFile() {
    Close();
}

bool CInputFile::Open(const std::string& path) {
    Close();
    const int fd = ::open(path.c_str(), TEPIDOR_OPEN_FLAGS);
    if (fd < 0)
        return false;
    StatBuffer info{};
    // Checked on the open descriptor, so the answer is about the very file that will be read.
    if (::fstat(fd, &info) != 0 || (info.st_mode & S_IFMT) != S_IFREG) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_next = m_end = m_buffer;
    return true;
}

void CInputFile::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Equal pointers mean an empty buffer: the next Read goes to Refill, which refuses a closed
    // file.
    m_next = m_end = m_buffer;
}

bool CInputFile::Refill() {
    if (m_fd < 0)
        return false;
    for (;;) {
        const auto n = ::read(m_fd, m_buffer, sizeof m_buffer);
        if (n > 0) {
            m_next = m_buffer;
            m_end = m_buffer + n;
            return true;
        }
        // A signal came before any byte did: try again. Zero bytes or another error ends the file.
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

std::string CLineReader::ReadTextLine(CInputFile& file) {
    char byte;
    // Reached just when no byte at all is left; a last line without LF is still returned as a
    // line.
    if (file.Read(&byte) == 0)
        return "EOF";
    std::string line;
    do {
        if (byte == '\n')
            break;
        if (line.size() < kMaxLineBytes)
            line.push_back(byte);
    } while (file.Read(&byte) == 1);
    return line;
}
