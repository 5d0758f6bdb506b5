#pragma once
// The open-file dialog. Tests replace it with a hook that answers at once,
// so nothing modal appears.
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace platform {

struct TOpenFileRequest {
    QString fileName;      // where the dialog opens: a file or folder, Windows or Unix path
    QString filterName;    // "Executable files"
    QString pattern;       // "*.exe"
    QString defaultSuffix; // "exe"
};

// Asks for an existing file in an existing folder. The full path of the
// chosen file, or nothing when the user cancels.
std::optional<QString> RunOpenDialog(QWidget* parent, const TOpenFileRequest& request);

// When set, the hook answers instead of the dialog.
void SetOpenDialogHook(std::function<std::optional<QString>(const TOpenFileRequest&)> hook);

// Asks for an existing folder, opening at `start`. Its full path, or nothing
// when the user cancels.
std::optional<QString> RunFolderDialog(QWidget* parent, const QString& caption, const QString& start);

// When set, the hook answers instead of the folder dialog.
void SetFolderDialogHook(std::function<std::optional<QString>(const QString& start)> hook);

} // namespace platform
