#include "platform/app/DialogKeys.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace platform {

bool PressDialogKey(QKeyEvent* event, QWidget* form, QPushButton* defaultButton, QPushButton* cancelButton)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Outside a QDialog a focused button lets Enter pass to its form, so
        // the form hands it back.
        if (auto* focused = qobject_cast<QPushButton*>(form->focusWidget()))
            focused->click();
        else if (defaultButton)
            defaultButton->click(); // does nothing while disabled
        return true;
    case Qt::Key_Escape:
        if (cancelButton)
            cancelButton->click();
        return true;
    default:
        return false;
    }
}

} // namespace platform
