#include "window/textbox.h"

#include "window/bytes.h"

namespace hexstat {

TextBox::TextBox(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
  // textEdited comes from the user's keys, cutting and pasting only, never from setText.
  connect(this, &QLineEdit::textEdited, this, [this] { kept_.reset(); });
}

void TextBox::SetBytes(std::string_view bytes) {
  kept_.emplace(bytes);  // before setText: its change handling may ask for Bytes()
  setText(DisplayText(bytes));
}

std::string TextBox::Bytes() const { return kept_ ? *kept_ : TypedBytes(text()); }

}  // namespace hexstat
