/*
 * Asks the user for an existing file or folder and returns the chosen path, or nothing on cancel.
 * Each question first looks in its own hook slot, and a hook set there answers in place of the Qt
 * dialog. Once a dialog has closed, the keyboard goes back to the parent's window, whether or not
 * a choice was made.
 */
#include "platform/app/FileDialog.h"

#include "platform/app/FormPosition.h"

#include <QFileDialog>
#include <QFileInfo>

namespace platform {

namespace {
std::function<std::optional<QString>(const TOpenFileRequest&)>& hook()
{
    // Built on the first call, so a hook can be set even during static initialization; the setter
    // assigns through the returned reference.
    static std::function<std::optional<QString>(const TOpenFileRequest&)> h;
    return h;
}
} // namespace

void SetOpenDialogHook(std::function<std::optional<QString>(const TOpenFileRequest&)> h) { hook() = std::move(h); }

namespace {

std::optional<QString> ask(QWidget* parent, const TOpenFileRequest& request)
{
    if (hook())
        return hook()(request);
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt reads the patterns from the parentheses: "Executable files (*.exe)" lists only names
    // ending in .exe.
    dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(request.filterName, request.pattern));
    dialog.setDefaultSuffix(request.defaultSuffix);
    // Qt's own dialog: the same on every desktop, and under Xvfb.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QFileInfo start(request.fileName);
    // A folder is opened itself; for "/games/a.exe" the dialog opens "/games" with "a.exe"
    // selected. An empty name leaves Qt's default folder.
    if (start.isDir()) {
        dialog.setDirectory(start.filePath());
    } else if (!request.fileName.isEmpty()) {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::function<std::optional<QString>(const QString&)>& folderHook()
{
    static std::function<std::optional<QString>(const QString&)> h;
    return h;
}

// The dialog belongs to its window: the keyboard goes back there, not to
// whichever window the window manager activates once the dialog is gone.
void backToWindow(QWidget* parent)
{
    // Tested here because parent->window() would dereference null before ReturnFocusTo could check
    // it.
    if (parent)
        ReturnFocusTo(parent->window());
}

} // namespace

std::optional<QString> RunOpenDialog(QWidget* parent, const TOpenFileRequest& request)
{
    std::optional<QString> chosen = ask(parent, request);
    backToWindow(parent);
    return chosen;
}

void SetFolderDialogHook(std::function<std::optional<QString>(const QString&)> h) { folderHook() = std::move(h); }

std::optional<QString> RunFolderDialog(QWidget* parent, const QString& caption, const QString& start)
{
    if (folderHook())
        return folderHook()(start);
    // Hidden folders shown: prefixes live in ~/.wine, ~/.local/share, ...
    const QString chosen = QFileDialog::getExistingDirectory(
        parent, caption, start,
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    backToWindow(parent);
    // Qt reports a cancel as an empty string.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace platform
