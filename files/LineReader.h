#pragma once
// Byte-level reading of a schedule file: a read-only file with its own buffer, and the line
// reader that takes bytes from it one at a time.

#include <cstddef>
#include <string>

// A regular file opened for reading. Anything else (a directory, a pipe, a device) is refused
// at Open, so that reading can neither block nor run forever.
class CInputFile {
  public:
    CInputFile() = default;
    ~CInputFile();
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // True when no byte is left to read (or none can be read).
    bool AtEnd() { return m_next == m_end && !Refill(); }

    // Reads one byte into `byte`; returns the number of bytes read: 1, or 0 at the end of the
    // file. A read error after the open counts as the end of the file.
    size_t Read(char* byte) {
        if (m_next == m_end && !Refill())
            return 0;
        *byte = *m_next++;
        return 1;
    }

  private:
    bool Refill();

    int m_fd = -1;
    char m_buffer[64 * 1024];
    const char* m_next = m_buffer;
    const char* m_end = m_buffer;
};

class CLineReader {
  public:
    // Lines longer than this keep their first kMaxLineBytes bytes; the rest of the line is read
    // and dropped, so that a file without line ends cannot exhaust memory.
    static constexpr size_t kMaxLineBytes = 1024 * 1024;

    // The next line of the file without its LF (a CR stays in it); "EOF" when no byte is left.
    std::string ReadTextLine(CInputFile& file);
};
