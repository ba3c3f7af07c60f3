// The message boxes: a failure (a run that stopped, a directory that cannot be read, an
// opener that failed) said in plain words with its description below, a notice that is no
// failure (the first start), a question with two answers (replace a page, copy the example
// files), and "About hexstat". Tests put a recording sink in its place.
#pragma once

#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

namespace hexstat {

class Messages {
 public:
  virtual ~Messages() = default;
  // Shows what failed and what to do (`summary`), then the failure's description; returns
  // when the user has dismissed it.
  virtual void ShowFailure(const QString& summary, const QString& description) = 0;
  // Shows what the user should know (`summary`) and the details under it.
  virtual void ShowNotice(const QString& summary, const QString& details) = 0;
  // Asks `question`, `details` under it; true when the user answers `yes`. `no` is the
  // default answer, and closing the box gives it too.
  virtual bool Ask(const QString& question, const QString& details, const QString& yes,
                   const QString& no) = 0;
  // The program's version, licence and where its README is.
  virtual void ShowAbout(const QString& text) = 0;
};

// The boxes BoxMessages shows, built but not shown (for pictures of them, too). A question's
// `yes` button is named "yes", its `no` button "no".
std::unique_ptr<QMessageBox> FailureBox(const QString& summary, const QString& description,
                                        QWidget* parent);
std::unique_ptr<QMessageBox> NoticeBox(const QString& summary, const QString& details,
                                       QWidget* parent);
std::unique_ptr<QMessageBox> QuestionBox(const QString& question, const QString& details,
                                         const QString& yes, const QString& no, QWidget* parent);

// Modal boxes over `parent` (none: centred on the screen), titled with the program's name.
class BoxMessages : public Messages {
 public:
  explicit BoxMessages(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  void ShowFailure(const QString& summary, const QString& description) override;
  void ShowNotice(const QString& summary, const QString& details) override;
  bool Ask(const QString& question, const QString& details, const QString& yes,
           const QString& no) override;
  void ShowAbout(const QString& text) override;

 private:
  QWidget* parent_;
};

}  // namespace hexstat
