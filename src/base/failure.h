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

// The description a front end shows for whatever a job threw: a RunFailure's own; for
// anything else words, never the bare name of an exception type.
std::string FailureText(const std::exception& failure);

// A path as a description shows it: in double quotes, a NUL byte spelled \0 so that the
// message is never cut short where the path would have been, CR and LF spelled \r and \n
// so that it stays one line, and "\" and a double quote spelled \\ and \" so that every
// path reads back as itself and no two paths print alike.
std::string QuotePath(std::string_view path);

// Fails as `verb` `path` when the path holds CR or LF, naming the first one: such a path
// cannot stand on one line of the trace list.
void RefuseLineEnds(std::string_view verb, std::string_view path);

// "cannot VERB "PATH": CAUSE", the usual shape of a failed file operation.
[[noreturn]] void FailFile(std::string_view verb, std::string_view path, std::string_view cause);

// The same with the cause taken from errno.
[[noreturn]] void FailFileErrno(std::string_view verb, std::string_view path, int err);

// "cannot create" after a failed open for writing: ENXIO at a named pipe is a pipe that no
// program reads, said in those words; anything else is errno's text.
[[noreturn]] void FailCreateErrno(std::string_view path, int err);

}  // namespace hexstat
