/*
 * Compares files, checks output paths and replaces files as a whole. WriteFileReplacing first asks
 * CheckReplaceable, then fills a temporary file, flushes it and renames it over the target. A
 * failure after the temporary file is created removes it again and reports the first reason met.
 */
#include "files/OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

std::string SystemReason(int error) { return std::strerror(error); }

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ignored;
    // At least one path cannot be looked up, so there are no two inodes to compare.
    return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

bool CheckReplaceable(const std::string& path, const std::string& what, std::string& error) {
    struct stat s;
    // A path that cannot be looked up passes: it may be a new file, and the write reports other
    // troubles.
    if (::stat(path.c_str(), &s) != 0 || S_ISREG(s.st_mode))
        return true;
    error = "Sortie refus\u00e9e : " + what + " " + path + " n'est pas un fichier ordinaire";
    return false;
}

namespace {
// The mode of a file that open(..., 0666) would create now.
mode_t CreationMode() {
    // The mask can be read just by setting it, so the second call puts it back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A mask of 022 gives 0644.
    return 0666 & ~mask;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, yet the caller takes its reason from there.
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
    const std::filesystem::path target(path);
    // A path ending in a slash has no file name.
    if (target.filename().empty())
        return fail(EISDIR);
    // Hidden, beside the target: the rename stays on one file system.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkostemp puts the real name into the string itself, which the rename and the unlink use
    // later.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);

    struct stat existing;
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : CreationMode();
    // The chain stops at the first failure, so errno is that step's. The flush comes before the
    // rename, so that the name is not given to data still unwritten.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int reason = ok ? 0 : errno;
    // Closing may report a late write error; an earlier reason is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        reason = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return fail(reason);
    }
    return true;
}
