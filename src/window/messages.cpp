/*
 * Builds the program's message boxes and shows them as modal dialogs. The failure, notice and
 * question builders share one helper for caption, icon, texts and parent, and differ only in their
 * buttons. BoxMessages builds a fresh box per call over the parent it holds at that moment, so a
 * new parent counts from the next box on.
 */
#include "window/messages.h"

#include <QMessageBox>
#include <QPushButton>

#include "window/window.h"

namespace hexstat {
namespace {

// The box starts with no buttons; each builder adds its own. The caller owns it even when it has a
// parent, and destroying it first takes it off the parent's list of children.
std::unique_ptr<QMessageBox> Box(QMessageBox::Icon icon, const QString& text, const QString& below,
                                 QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(icon, QString::fromUtf8(kWindowCaption), text,
                                           QMessageBox::NoButton, parent);
  box->setInformativeText(below);
  return box;
}

}  // namespace

std::unique_ptr<QMessageBox> FailureBox(const QString& summary, const QString& description,
                                        QWidget* parent) {
  auto box = Box(QMessageBox::Warning, summary, description, parent);
  box->setStandardButtons(QMessageBox::Ok);
  return box;
}

std::unique_ptr<QMessageBox> NoticeBox(const QString& summary, const QString& details,
                                       QWidget* parent) {
  auto box = Box(QMessageBox::Information, summary, details, parent);
  box->setStandardButtons(QMessageBox::Ok);
  return box;
}

std::unique_ptr<QMessageBox> QuestionBox(const QString& question, const QString& details,
                                         const QString& yes, const QString& no, QWidget* parent) {
  auto box = Box(QMessageBox::Question, question, details, parent);
  QPushButton* const yesButton = box->addButton(yes, QMessageBox::AcceptRole);
  yesButton->setObjectName(QStringLiteral("yes"));
  QPushButton* const noButton = box->addButton(no, QMessageBox::RejectRole);
  noButton->setObjectName(QStringLiteral("no"));
  // Enter and Escape both give `no`; only choosing the other button agrees.
  box->setDefaultButton(noButton);
  box->setEscapeButton(noButton);
  return box;
}

void BoxMessages::ShowFailure(const QString& summary, const QString& description) {
  // The temporary box lives until the end of this statement, so through the whole of exec().
  FailureBox(summary, description, parent_)->exec();
}

void BoxMessages::ShowNotice(const QString& summary, const QString& details) {
  NoticeBox(summary, details, parent_)->exec();
}

bool BoxMessages::Ask(const QString& question, const QString& details, const QString& yes,
                      const QString& no) {
  const auto box = QuestionBox(question, details, yes, no, parent_);
  box->exec();
  // With buttons of the caller's own, exec() returns no standard button code, so the answer is
  // read from the object name QuestionBox set.
  return box->clickedButton() != nullptr && box->clickedButton()->objectName() == "yes";
}

void BoxMessages::ShowAbout(const QString& text) {
  QMessageBox::about(parent_, QStringLiteral("About hexstat"), text);
}

}  // namespace hexstat
