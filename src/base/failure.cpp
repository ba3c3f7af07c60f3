/*
 * Builds the texts of failures and throws them. The Fail functions end in FailFile, which joins
 * verb, quoted path and cause into one RunFailure; FailureText later turns a caught exception into
 * the text to show.
 */
#include "base/failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace hexstat {

std::string FailureText(const std::exception& failure) {
  if (dynamic_cast<const RunFailure*>(&failure) != nullptr) return failure.what();
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "not enough memory";
  return std::string("unexpected failure: ") + failure.what();
}

// Escaping line ends keeps the message on one line, and escaping backslashes keeps a real line
// feed distinct from a backslash followed by "n" in the path.
std::string QuotePath(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\0') {
      out += "\\0";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

void RefuseLineEnds(std::string_view verb, std::string_view path) {
  const std::size_t at = path.find_first_of("\r\n");
  if (at == std::string_view::npos) return;
  FailFile(verb, path,
           path[at] == '\r'
               ? "the path holds a carriage return (CR), which would break its trace line"
               : "the path holds a line feed (LF), which would break its trace line");
}

void FailFile(std::string_view verb, std::string_view path, std::string_view cause) {
  std::string text(verb);
  text += ' ';
  text += QuotePath(path);
  text += ": ";
  text += cause;
  throw RunFailure(text);
}

void FailFileErrno(std::string_view verb, std::string_view path, int err) {
  FailFile(verb, path, std::strerror(err));
}

void FailCreateErrno(std::string_view path, int err) {
  struct stat st;
  // ENXIO has other causes too, so the path must also prove to be a FIFO. If stat fails, the plain
  // system text is used; `err` is a copy, so stat changing errno does not alter it.
  if (err == ENXIO && ::stat(std::string(path).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    FailFile("cannot create", path, "a named pipe that no program is reading");
  }
  FailFileErrno("cannot create", path, err);
}

}  // namespace hexstat
