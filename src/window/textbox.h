// A single-line text box that remembers the bytes it was given. Start-up and ">" hand it
// bytes (a value of "hexstat.ini", a file name); it shows their readable form and gives the
// same bytes back until the user changes the text, after which it gives the text as UTF-8.
#pragma once

#include <QLineEdit>
#include <optional>
#include <string>
#include <string_view>

namespace hexstat {

class TextBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit TextBox(QWidget* parent = nullptr) : TextBox(QString(), parent) {}
  TextBox(const QString& text, QWidget* parent);

  // Shows `bytes` and keeps them; the change is reported as any change of the text is.
  void SetBytes(std::string_view bytes);
  // The bytes given last while the user has not edited the text since; else the text as UTF-8.
  std::string Bytes() const;

 private:
  std::optional<std::string> kept_;
};

}  // namespace hexstat
