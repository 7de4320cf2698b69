#pragma once
// Writing an output whole or not at all: the bytes go to a temporary file beside the target,
// which is then renamed over it.

#include <string>
#include <string_view>

// Writes `bytes` to `path`. A link is followed, so that the file it names is replaced rather
// than the link; an existing target that is not a regular file (a directory, a device, a pipe)
// is refused. False with "PATH : the system's reason" in `error`, for the caller to say what
// it was writing; then the target is as it was and no temporary file is left.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error);
