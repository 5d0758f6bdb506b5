#pragma once
// The standard message boxes, with the platform's own (French edition) texts.
// Tests replace the display with a recorder so nothing modal appears.
//
// A box belongs to the window given as its parent, or, where none is given
// or that window is hidden or minimized, to the window the player is in: it
// opens in front of that window, modal, and gives it the keyboard back when
// it closes. With no window on the screen it stands alone.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace platform {

enum class TMessageKind { Information, Error, ExceptionReport, Question };

struct TMessageRecord {
    TMessageKind kind;
    QString title;
    QString text;
    QStringList buttons; // a question's, in their order
};

// "Information" with "OK".
void ShowInformation(QWidget* parent, const QString& text);
// "Erreur" with "Annuler".
void ShowError(QWidget* parent, const QString& text);
// The application's default report of an exception: the application's title,
// the message, "OK".
void ShowExceptionReport(const QString& title, const QString& text, QWidget* parent = nullptr);

// A question with buttons of its own: the first is both the default (Enter)
// and Escape's, so make it the answer that changes least. Returns the index
// of the button chosen.
int AskQuestion(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons);

// When set, boxes are handed to the hook instead of being shown.
void SetMessageBoxHook(std::function<void(const TMessageRecord&)> hook);
// While the message hook is set, a question handed to it is answered by this
// hook (the index of a button), or by its first button when none is set.
void SetQuestionHook(std::function<int(const TMessageRecord&)> hook);

} // namespace platform
