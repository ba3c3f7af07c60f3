#include "window/bytes.h"

#include <QStringDecoder>

#include "base/utf8.h"

namespace hexstat {

QString DisplayText(std::string_view bytes) {
  const std::string text = Utf8Text(bytes);
  // A leading byte order mark is part of the name, not a marker to drop.
  QStringDecoder utf8(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace hexstat
