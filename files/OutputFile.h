#pragma once
// Outputs that never destroy an input: files compared by what they are (device and inode),
// not by how they are spelt, and whole-file outputs written to a temporary file in the same
// directory and renamed into place, so that a reader sees the old file or the whole new one.

#include <string>

// The system's text for an errno value.
std::string SystemReason(int error);

// True when the two paths name one file: the same device and inode when both exist (links
// followed), else the same normalised path.
bool SameFile(const std::string& a, const std::string& b);

// False, with a French reason naming `what` and the path, when `path` names something that a
// whole-file output may not replace: a directory, a device, a pipe, a socket.
bool CheckReplaceable(const std::string& path, const std::string& what, std::string& error);

// Writes `bytes` as the file `path`, whole or not at all. A new file gets the mode a plain
// creation would give; a replaced one keeps its mode; through a symbolic link, the file it
// names is replaced and the link stays. False, with "Impossible d'écrire <what> :
// <path> (<reason>)", on failure, and then the previous file is as it was.
bool WriteFileReplacing(const std::string& path, const std::string& bytes, const std::string& what,
                        std::string& error);

// Removes the temporary files of the whole-file outputs under way; safe in a signal handler, so
// that a process stopped by a signal leaves no hidden temporary beside its outputs.
void RemovePendingTemporaries();
// Installs a handler of SIGINT, SIGTERM, SIGHUP and SIGXFSZ (a file-size limit) that removes them, then ends the process as
// the signal would have.
void RemoveTemporariesOnSignals();
