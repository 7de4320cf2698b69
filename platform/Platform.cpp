/*
 * Asks the system for the local date and, outside Windows, the HOME variable, and returns both as
 * strings.
 */
#include "platform/Platform.h"

#include <cstdlib>
#include <ctime>

std::string LocalDateText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // Windows takes the result first and the time second, the reverse of localtime_r.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    const size_t n = std::strftime(text, sizeof text, "%d-%m-%Y", &local);
    return std::string(text, n);
}

std::string DefaultLogDirectory() {
#ifdef _WIN32
    return "C:/";
#else
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return "./";
    std::string dir = home;
    if (dir.back() != '/')
        dir += '/';
    return dir;
#endif
}
