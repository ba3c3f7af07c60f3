/*
 * Shows a failure in a modal warning box, returning once the user closes it.
 */
#include "ui/messages.h"

#include <QMessageBox>

#include "ui/window.h"

namespace hexstat {

void BoxMessages::ShowFailure(const QString& description) {
  QMessageBox::warning(parent_, QString::fromUtf8(kWindowCaption), description);
}

}  // namespace hexstat
