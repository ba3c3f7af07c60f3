// The message box of a failure: a run that stopped, a volume or directory that cannot be
// read, an editor that cannot be started. Tests put a recording sink in its place.
#pragma once

#include <QString>

class QWidget;

namespace hexstat {

class Messages {
 public:
  virtual ~Messages() = default;
  // Shows the failure's description and returns when the user has dismissed it.
  virtual void ShowFailure(const QString& description) = 0;
};

// A modal QMessageBox over `parent` (none: centred on the screen).
class BoxMessages : public Messages {
 public:
  explicit BoxMessages(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  void ShowFailure(const QString& description) override;

 private:
  QWidget* parent_;
};

}  // namespace hexstat
