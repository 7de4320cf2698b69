#pragma once
// The fuzz input as a file: the reader takes a path, not bytes.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Writes the bytes to this process's own temporary file and returns its path.
inline const std::string& WriteFuzzFile(const unsigned char* data, size_t size) {
    static const std::string path = [] {
        char name[] = "/tmp/tepidor-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(name);
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return path;
}
