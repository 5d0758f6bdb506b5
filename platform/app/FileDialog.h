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

} // namespace platform
