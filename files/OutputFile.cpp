#include "files/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

std::string SystemReason(int error) {
    return std::strerror(error);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ignored;
    return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

bool CheckReplaceable(const std::string& path, const std::string& what, std::string& error) {
    struct stat s;
    if (::stat(path.c_str(), &s) != 0 || S_ISREG(s.st_mode))
        return true;
    error = "Sortie refus\u00e9e : " + what + " " + path + " n'est pas un fichier ordinaire";
    return false;
}

namespace {
// A new file beside `target`, hidden, so that the rename stays on one file system. Created with
// 0666 for the process's umask to apply, as it would to the target itself; O_EXCL never opens
// what is already there, a link included.
int CreateBeside(const std::filesystem::path& target, std::string& name) {
    static std::atomic<unsigned> serial{0};
    const std::string prefix = (target.parent_path() / ".").string() + target.filename().string() + "." +
                               std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + std::to_string(serial++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}
} // namespace

bool WriteFileReplacing(const std::string& path, const std::string& bytes, const std::string& what,
                        std::string& error) {
    if (!CheckReplaceable(path, what, error))
        return false;
    const auto fail = [&](int reason) {
        error = "Impossible d'\u00e9crire " + what + " : " + path + " (" + SystemReason(reason) + ")";
        return false;
    };
    // Through a link, the file it names is replaced and the link stays.
    std::filesystem::path target(path);
    std::error_code ignored;
    if (std::filesystem::is_symlink(target, ignored))
        target = std::filesystem::weakly_canonical(target, ignored);
    if (target.filename().empty())
        return fail(EISDIR);
    std::string temporary;
    const int fd = CreateBeside(target, temporary);
    if (fd < 0)
        return fail(errno);

    struct stat existing;
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    bool ok = (!replacing || ::fchmod(fd, existing.st_mode & 07777) == 0) && WriteAll(fd, bytes) &&
              ::fsync(fd) == 0;
    int reason = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        reason = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return fail(reason);
    }
    return true;
}
