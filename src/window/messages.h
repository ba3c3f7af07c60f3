// The message boxes: a failure (a run that stopped, a directory that cannot be read, an
// opener that failed) said in plain words with its description below, and "About hexstat".
// Tests put a recording sink in its place.
#pragma once

#include <QString>

class QWidget;

namespace hexstat {

class Messages {
 public:
  virtual ~Messages() = default;
  // Shows what failed and what to do (`summary`), then the failure's description; returns
  // when the user has dismissed it.
  virtual void ShowFailure(const QString& summary, const QString& description) = 0;
  // The program's version, licence and where its README is.
  virtual void ShowAbout(const QString& text) = 0;
};

// Modal boxes over `parent` (none: centred on the screen), titled with the program's name.
class BoxMessages : public Messages {
 public:
  explicit BoxMessages(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  void ShowFailure(const QString& summary, const QString& description) override;
  void ShowAbout(const QString& text) override;

 private:
  QWidget* parent_;
};

}  // namespace hexstat
