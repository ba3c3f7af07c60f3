#include "window/messages.h"

#include <QMessageBox>

#include "window/window.h"

namespace hexstat {

void BoxMessages::ShowFailure(const QString& summary, const QString& description) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kWindowCaption), summary, QMessageBox::Ok,
                  parent_);
  box.setInformativeText(description);
  box.exec();
}

void BoxMessages::ShowAbout(const QString& text) {
  QMessageBox::about(parent_, QStringLiteral("About hexstat"), text);
}

}  // namespace hexstat
