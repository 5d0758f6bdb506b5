#pragma once
// Enter and Esc in a form with a default and a cancel button, as the forms
// were designed: a focused push button takes Enter itself; otherwise Enter
// presses the default button and Esc the cancel button.
class QKeyEvent;
class QPushButton;
class QWidget;

namespace platform {

// True when the key was Enter or Esc and has been used; either button may be
// null (a form without a cancel button lets Esc do nothing).
bool PressDialogKey(QKeyEvent* event, QWidget* form, QPushButton* defaultButton, QPushButton* cancelButton);

} // namespace platform
