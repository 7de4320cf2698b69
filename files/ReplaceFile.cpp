/*
 * Writes the bytes to a new temporary file and renames it over the resolved target. ReplaceFile
 * checks the target, gets the file from CreateTemporary, then writes, closes and renames in that
 * order. Each way out after the temporary file exists either renames it or removes it.
 */
#include "files/ReplaceFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string Failure(const std::string& path, const std::string& reason) {
    return path + " : " + reason;
}

// A new file of a name nobody uses, in the target's directory so that the rename cannot cross
// file systems; "x" refuses a name that exists.
std::FILE* CreateTemporary(const fs::path& target, fs::path& created) {
    // Shared by the threads of a process, so that two calls do not get the same number. Another
    // process may use the same names; then EEXIST leads on to the next number.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = target;
        created += ".tmp" + std::to_string(counter++);
        if (std::FILE* file = std::fopen(created.c_str(), "wbx"))
            return file;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

} // namespace

bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error) {
    std::error_code code;
    // Links are resolved first, because a rename onto a link would replace the link itself.
    const fs::path target = fs::weakly_canonical(fs::path(path), code);
    if (code) {
        error = Failure(path, code.message());
        return false;
    }
    const fs::file_status status = fs::status(target, code);
    // A missing target is no error here: exists is false, and the rename sets code anew before it
    // is read.
    const bool exists = fs::exists(status);
    if (exists && !fs::is_regular_file(status)) {
        error = Failure(path,
                        fs::is_directory(status) ? "c'est un dossier" : "ce n'est pas un fichier ordinaire");
        return false;
    }

    fs::path temporary;
    std::FILE* file = CreateTemporary(target, temporary);
    if (file == nullptr) {
        error = Failure(path, std::strerror(errno));
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Kept at once, since fclose may change errno; it is used just when the write fell short.
    int reason = errno;
    // Buffered bytes may reach the system only now, so a failed close is a failed write.
    if (std::fclose(file) != 0 && written) {
        written = false;
        reason = errno;
    }
    // The replaced file keeps its permissions; a new one has those the umask gives.
    if (written && exists)
        fs::permissions(temporary, status.permissions(), code);
    if (written) {
        fs::rename(temporary, target, code);
        if (!code)
            return true;
        error = Failure(path, code.message());
    } else {
        error = Failure(path, std::strerror(reason));
    }
    // The message is already built, so reusing code here loses nothing.
    fs::remove(temporary, code);
    return false;
}
