#include "platform/app/LinkOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {
namespace {

std::function<void(const QString&)>& hook()
{
    static std::function<void(const QString&)> h;
    return h;
}

} // namespace

void ShellOpen(const QString& link)
{
    if (hook()) {
        hook()(link);
        return;
    }
    // Tolerant, as the shell is: a blank in the subject of a mailto link is
    // encoded rather than refused.
    QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}

void SetLinkOpenerHook(std::function<void(const QString&)> h) { hook() = std::move(h); }

} // namespace platform
