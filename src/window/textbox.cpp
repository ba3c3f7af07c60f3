#include "window/textbox.h"

#include "window/bytes.h"

namespace hexstat {

TextBox::TextBox(const QString& text, QWidget* parent) : QLineEdit(text, parent) {}

void TextBox::SetBytes(std::string_view bytes) {
  const QString shown = DisplayText(bytes);
  kept_.emplace(Kept{std::string(bytes), shown});  // before setText: its handling asks Bytes()
  setText(shown);
}

std::string TextBox::Bytes() const {
  // While the box shows what it was given, it stands for those bytes; any other text was
  // typed (or pasted) by the user.
  if (kept_ && kept_->shown == text()) return kept_->bytes;
  return TypedBytes(text());
}

}  // namespace hexstat
