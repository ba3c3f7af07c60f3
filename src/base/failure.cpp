#include "base/failure.h"

#include <cstring>

namespace hexstat {

std::string QuotePath(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\0') {
      out += "\\0";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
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

}  // namespace hexstat
