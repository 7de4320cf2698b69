#include "files/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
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
// The temporaries being written, where a signal handler may read them: a slot is claimed, its
// path copied, then marked ready; the handler reads only ready slots.
struct CPendingSlot {
    std::atomic<int> state{0}; // 0 free, 1 claimed, 2 ready
    char path[4096];
};
CPendingSlot g_pending[16];

// The slot of `path`, or -1 when none is free or the path does not fit (then it is not removed
// on a signal, as before).
int RegisterPending(const std::string& path) {
    if (path.size() >= sizeof g_pending[0].path)
        return -1;
    for (int n = 0; n < int(std::size(g_pending)); ++n) {
        int expected = 0;
        if (g_pending[n].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_pending[n].path, path.c_str(), path.size() + 1);
            g_pending[n].state.store(2, std::memory_order_release);
            return n;
        }
    }
    return -1;
}

void ReleasePending(int slot) {
    if (slot >= 0)
        g_pending[slot].state.store(0, std::memory_order_release);
}

void RemoveAndRaise(int signal) {
    RemovePendingTemporaries();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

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
    const int slot = RegisterPending(temporary);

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
    if (!ok)
        ::unlink(temporary.c_str());
    ReleasePending(slot);
    if (!ok)
        return fail(reason);
    return true;
}

void RemovePendingTemporaries() {
    for (CPendingSlot& slot : g_pending)
        if (slot.state.load(std::memory_order_acquire) == 2)
            ::unlink(slot.path);
}

void RemoveTemporariesOnSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        // A signal ignored by whoever started the process (nohup, a background job) stays so.
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = RemoveAndRaise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}
