#pragma once
// The standard message boxes, with the platform's own (French edition) texts.
// Tests replace the display with a recorder so nothing modal appears.
#include <QString>
#include <functional>

class QWidget;

namespace platform {

enum class TMessageKind { Information, Error, ExceptionReport };

struct TMessageRecord {
    TMessageKind kind;
    QString title;
    QString text;
};

// "Information" with "OK".
void ShowInformation(QWidget* parent, const QString& text);
// "Erreur" with "Annuler".
void ShowError(QWidget* parent, const QString& text);
// The application's default report of an exception: the application's title,
// the message, "OK".
void ShowExceptionReport(const QString& title, const QString& text);

// When set, boxes are handed to the hook instead of being shown.
void SetMessageBoxHook(std::function<void(const TMessageRecord&)> hook);

} // namespace platform
