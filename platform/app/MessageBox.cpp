#include "platform/app/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace platform {
namespace {

std::function<void(const TMessageRecord&)>& hook()
{
    static std::function<void(const TMessageRecord&)> h;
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
    show(parent, {TMessageKind::Information, QStringLiteral("Information"), text},
         QMessageBox::Information, QStringLiteral("OK"));
}

void ShowError(QWidget* parent, const QString& text)
{
    show(parent, {TMessageKind::Error, QStringLiteral("Erreur"), text}, QMessageBox::Critical,
         QStringLiteral("Annuler"));
}

void ShowExceptionReport(const QString& title, const QString& text)
{
    show(nullptr, {TMessageKind::ExceptionReport, title, text}, QMessageBox::Critical,
         QStringLiteral("OK"));
}

void SetMessageBoxHook(std::function<void(const TMessageRecord&)> h) { hook() = std::move(h); }

} // namespace platform
