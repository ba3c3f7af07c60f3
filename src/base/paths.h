// Paths as the program uses them: the current directory, a path's directory and last part,
// whether something stands at a path, and an open that a signal does not interrupt.
#pragma once

#include <sys/types.h>

#include <string>

namespace hexstat {

// The process's current directory; throws RunFailure when it has none.
std::string CurrentDirectory();

// `path` made absolute from the current directory and lexically normal, without a trailing
// "/" (except for "/" itself).
std::string AbsoluteNormalPath(const std::string& path);

// What stands before the last "/": "." without one, "/" for a path right under the root.
std::string DirName(const std::string& path);

// What stands after the last "/", or the whole path.
std::string BaseName(const std::string& path);

// True when something stands at `path` (a link is followed).
bool Exists(const std::string& path);

// open(2), tried again when a signal interrupts it; -1 with errno set on failure.
int OpenRetrying(const char* path, int flags, mode_t mode = 0);

}  // namespace hexstat
