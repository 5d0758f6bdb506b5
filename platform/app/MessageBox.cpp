#include "platform/app/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace platform {
namespace {

std::function<void(const TMessageRecord&)>& hook()
{
    static std::function<void(const TMessageRecord&)> h;
    return h;
}

std::function<int(const TMessageRecord&)>& questionHook()
{
    static std::function<int(const TMessageRecord&)> h;
    return h;
}

void show(QWidget* parent, const TMessageRecord& r, QMessageBox::Icon icon, const QString& button)
{
    if (hook()) {
        hook()(r);
        return;
    }
    QMessageBox box(icon, r.title, r.text, QMessageBox::NoButton, parent);
    QPushButton* b = box.addButton(button, QMessageBox::AcceptRole);
    box.setDefaultButton(b);
    box.setEscapeButton(b);
    box.exec();
}

} // namespace

void ShowInformation(QWidget* parent, const QString& text)
{
    show(parent, {TMessageKind::Information, QStringLiteral("Information"), text, {}},
         QMessageBox::Information, QStringLiteral("OK"));
}

void ShowError(QWidget* parent, const QString& text)
{
    show(parent, {TMessageKind::Error, QStringLiteral("Erreur"), text, {}}, QMessageBox::Critical,
         QStringLiteral("Annuler"));
}

void ShowExceptionReport(const QString& title, const QString& text)
{
    show(nullptr, {TMessageKind::ExceptionReport, title, text, {}}, QMessageBox::Critical,
         QStringLiteral("OK"));
}

int AskQuestion(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons)
{
    const TMessageRecord r{TMessageKind::Question, title, text, buttons};
    if (hook()) {
        hook()(r);
        const int answer = questionHook() ? questionHook()(r) : 0;
        return std::clamp(answer, 0, int(buttons.size()) - 1);
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QList<QPushButton*> made;
    for (const QString& caption : buttons)
        made << box.addButton(caption, QMessageBox::AcceptRole);
    box.setDefaultButton(made.constFirst());
    box.setEscapeButton(made.constFirst());
    box.exec();
    return std::max(0, int(made.indexOf(qobject_cast<QPushButton*>(box.clickedButton()))));
}

void SetMessageBoxHook(std::function<void(const TMessageRecord&)> h) { hook() = std::move(h); }

void SetQuestionHook(std::function<int(const TMessageRecord&)> h) { questionHook() = std::move(h); }

} // namespace platform
