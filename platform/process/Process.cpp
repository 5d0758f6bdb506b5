#include "platform/process/Process.h"

#include "platform/registry/Registry.h"

#include <QDir>
#include <QProcess>

namespace platform {

QString WindowsDirectory() { return QStringLiteral("C:\\windows"); }

TCommand CommandFor(const QString& path, const QStringList& args)
{
    TCommand command;
    command.environment = QProcessEnvironment::systemEnvironment();
    if (!path.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) {
        command.program = path;
        command.arguments = args;
        return command;
    }
    const QString wine = qEnvironmentVariable("WINE");
    command.program = wine.isEmpty() ? QStringLiteral("wine") : wine;
    command.arguments = QStringList{path} + args;
    const QString prefix = RegistryLocation::current().prefix;
    if (!prefix.isEmpty())
        command.environment.insert(QStringLiteral("WINEPREFIX"), prefix);
    return command;
}

bool StartDetached(const TCommand& command, QString* error)
{
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setProcessEnvironment(command.environment);
    process.setWorkingDirectory(QDir::currentPath());
    // Nothing of ours for the child to read or write.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (process.startDetached(&pid))
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

} // namespace platform
