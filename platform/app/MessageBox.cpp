#include "platform/app/MessageBox.h"

#include "platform/app/FormPosition.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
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

bool onScreen(const QWidget* window) { return window && window->isVisible() && !window->isMinimized(); }

// The window a box belongs to: the one asked for while it is on the screen,
// else the one the player is in. None while the application is minimized
// (a game runs): the box then stands alone, centred on the screen.
QWidget* ownerOf(QWidget* parent)
{
    if (parent && onScreen(parent->window()))
        return parent->window();
    QWidget* active = QApplication::activeWindow();
    return onScreen(active) ? active : nullptr;
}

// Shows the box in front of its owner, modal, and gives the keyboard back to
// the owner when it closes. A box has nothing to minimize or maximize.
void run(QMessageBox& box, QWidget* owner)
{
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const QPointer<QWidget> back(owner);
    box.exec();
    ReturnFocusTo(back);
}

void show(QWidget* parent, const TMessageRecord& r, QMessageBox::Icon icon, const QString& button)
{
    if (hook()) {
        hook()(r);
        return;
    }
    QWidget* owner = ownerOf(parent);
    QMessageBox box(icon, r.title, r.text, QMessageBox::NoButton, owner);
    QPushButton* b = box.addButton(button, QMessageBox::AcceptRole);
    box.setDefaultButton(b);
    box.setEscapeButton(b);
    run(box, owner);
}

} // namespace

void ShowInformation(QWidget* parent, const QString& text)
{
    show(parent, {TMessageKind::Information, QStringLiteral("Information"), text, {}}, QMessageBox::Information,
         QStringLiteral("OK"));
}

void ShowError(QWidget* parent, const QString& text)
{
    show(parent, {TMessageKind::Error, QStringLiteral("Erreur"), text, {}}, QMessageBox::Critical,
         QStringLiteral("Annuler"));
}

void ShowExceptionReport(const QString& title, const QString& text, QWidget* parent)
{
    show(parent, {TMessageKind::ExceptionReport, title, text, {}}, QMessageBox::Critical, QStringLiteral("OK"));
}

int AskQuestion(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons)
{
    const TMessageRecord r{TMessageKind::Question, title, text, buttons};
    if (hook()) {
        hook()(r);
        const int answer = questionHook() ? questionHook()(r) : 0;
        return std::clamp(answer, 0, int(buttons.size()) - 1);
    }
    QWidget* owner = ownerOf(parent);
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, owner);
    QList<QPushButton*> made;
    for (const QString& caption : buttons)
        made << box.addButton(caption, QMessageBox::AcceptRole);
    box.setDefaultButton(made.constFirst());
    box.setEscapeButton(made.constFirst());
    run(box, owner);
    return std::max(0, int(made.indexOf(qobject_cast<QPushButton*>(box.clickedButton()))));
}

void SetMessageBoxHook(std::function<void(const TMessageRecord&)> h) { hook() = std::move(h); }

void SetQuestionHook(std::function<int(const TMessageRecord&)> h) { questionHook() = std::move(h); }

} // namespace platform
