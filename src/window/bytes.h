// Where the window meets the core's bytes. The core's texts are 8-bit codes, passed on
// unchanged; the window's are Unicode. A text the window was given as bytes (a file or
// directory name, a value of "hexstat.ini") is shown in a readable form and kept as the
// bytes it was; a text the user types is taken as UTF-8.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace hexstat {

// The readable form of `bytes`, by the core's rule (Utf8Text in base/utf8.h): UTF-8 when they
// are valid UTF-8, otherwise each byte as its Windows-1252 character.
QString DisplayText(std::string_view bytes);

// What the user typed, as the bytes a run is given.
inline std::string TypedBytes(const QString& text) { return text.toUtf8().toStdString(); }

// Item data and the core's strings.
inline QByteArray ToByteArray(std::string_view bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
inline std::string FromByteArray(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace hexstat
