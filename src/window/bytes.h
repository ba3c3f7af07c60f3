// Where the window meets the core's bytes. The core's texts are 8-bit codes, passed on
// unchanged; the window's are Unicode. Both conversions go through the local 8-bit encoding
// (UTF-8 on a current desktop): paths as the file system names them (QFile::encodeName and
// decodeName), and team names, status texts and failure descriptions likewise, so that a
// name read from "hexstat.ini" reaches the page byte for byte when it is valid in that
// encoding.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <string_view>

namespace hexstat {

inline std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

inline QString PathText(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

inline std::string TextBytes(const QString& text) { return text.toLocal8Bit().toStdString(); }

inline QString TextOf(std::string_view bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace hexstat
