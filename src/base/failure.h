// The one failure type of a run. Every operation that cannot go on throws it with a
// description that names the file and the cause; only the front ends catch it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace hexstat {

class RunFailure : public std::runtime_error {
 public:
  explicit RunFailure(const std::string& description) : std::runtime_error(description) {}
};

// A path as a description shows it: in double quotes, a NUL byte spelled \0 so that the
// message is never cut short where the path would have been, CR and LF spelled \r and \n
// so that it stays one line.
std::string QuotePath(std::string_view path);

// "cannot VERB "PATH": CAUSE", the usual shape of a failed file operation.
[[noreturn]] void FailFile(std::string_view verb, std::string_view path, std::string_view cause);

// The same with the cause taken from errno.
[[noreturn]] void FailFileErrno(std::string_view verb, std::string_view path, int err);

}  // namespace hexstat
