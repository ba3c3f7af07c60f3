#include "window/messages.h"

#include <QMessageBox>

#include "window/window.h"

namespace hexstat {

void BoxMessages::ShowFailure(const QString& description) {
  QMessageBox::warning(parent_, QString::fromUtf8(kWindowCaption), description);
}

}  // namespace hexstat
