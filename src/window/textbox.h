// A single-line text box that remembers the bytes it was given. Start-up and ">" hand it
// bytes (a value of "hexstat.ini", a file name); it shows their readable form and gives the
// same bytes back while it shows that form; any other text is taken as UTF-8.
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
  // The bytes given last while the box still shows them; else the text as UTF-8.
  std::string Bytes() const;

 private:
  struct Kept {
    std::string bytes;
    QString shown;
  };
  std::optional<Kept> kept_;
};

}  // namespace hexstat
