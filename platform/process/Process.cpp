#include "platform/process/Process.h"

#include "platform/core/ServedWait.h"
#include "platform/prefix/RegistryLocation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QProcess>

#include <cstdio>
#include <memory>

namespace platform {

QString WindowsDirectory() { return QStringLiteral("C:\\windows"); }

TCommand CommandFor(const QString& path, const QStringList& args)
{
    TCommand command;
    command.environment = QProcessEnvironment::systemEnvironment();
    // Wine starts batch files itself, through its cmd, as Windows does.
    const bool windowsProgram = path.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)
        || path.endsWith(QStringLiteral(".bat"), Qt::CaseInsensitive)
        || path.endsWith(QStringLiteral(".cmd"), Qt::CaseInsensitive);
    if (!windowsProgram) {
        command.program = path;
        command.arguments = args;
        return command;
    }
    command.program = wineProgram();
    command.arguments = QStringList{path} + args;
    const QString prefix = RegistryLocation::current().prefix;
    if (!prefix.isEmpty())
        command.environment.insert(QStringLiteral("WINEPREFIX"), prefix);
    return command;
}

bool StartDetached(const TCommand& command, std::function<void()> onEarlyFailure, QString* error)
{
    // Not parented and never deleted while it runs: deleting a QProcess kills
    // its program, and the player's editor must outlive us.
    auto* process = new QProcess;
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setProcessEnvironment(command.environment);
    process->setWorkingDirectory(QDir::currentPath());
    // Nothing of ours for the child to read or write.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(-1)) {
        if (error)
            *error = process->errorString();
        delete process;
        return false;
    }
    QElapsedTimer started;
    started.start();
    QObject::connect(
        process, &QProcess::finished, process,
        [process, started, onEarlyFailure = std::move(onEarlyFailure)](int code, QProcess::ExitStatus status) {
            if (onEarlyFailure && started.elapsed() < kEarlyFailureMs && (status != QProcess::NormalExit || code != 0))
                onEarlyFailure();
            process->deleteLater();
        });
    return true;
}

namespace {

// What CreateProcess would have said, from what the start reported.
int32_t windowsError(const QProcess& process, const QString& program)
{
    const QFileInfo file(program.contains(u'/') ? program : QStandardPaths::findExecutable(program));
    if (!file.exists())
        return 2; // ERROR_FILE_NOT_FOUND
    if (!file.isExecutable() || file.isDir())
        return 5;                                                 // ERROR_ACCESS_DENIED
    return process.error() == QProcess::FailedToStart ? 193 : 31; // ERROR_BAD_EXE_FORMAT, ERROR_GEN_FAILURE
}

// Passes a program's output on to ours and keeps the last line it wrote:
// Wine says why it could not start a program there, on either output.
struct TOutputTail {
    QByteArray partial[2];
    QByteArray last;

    void take(int channel, const QByteArray& bytes)
    {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), channel == 0 ? stdout : stderr);
        std::fflush(channel == 0 ? stdout : stderr);
        QByteArray& line = partial[channel];
        for (const char c : bytes) {
            if (c == '\n') {
                if (!line.trimmed().isEmpty())
                    last = line.trimmed();
                line.clear();
            } else if (line.size() < kLongestLine) {
                line += c;
            }
        }
    }
    QString lastLine() const
    {
        for (const QByteArray& line : partial)
            if (!line.trimmed().isEmpty())
                return QString::fromLocal8Bit(line.trimmed());
        return QString::fromLocal8Bit(last);
    }
    static constexpr qsizetype kLongestLine = 500;
};

} // namespace

int32_t RunAndWait(const TCommand& command, uint32_t waitMs, TProcessEnd* end)
{
    // On the heap: a process that outlives a limited wait must not be killed
    // by its object; it deletes itself when it ends.
    auto process = std::make_unique<QProcess>();
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setProcessEnvironment(command.environment);
    process->setWorkingDirectory(QDir::currentPath());
    process->setStandardInputFile(QProcess::nullDevice());
    auto tail = std::make_shared<TOutputTail>();
    QProcess* p = process.get();
    QObject::connect(p, &QProcess::readyReadStandardOutput, p,
                     [p, tail] { tail->take(0, p->readAllStandardOutput()); });
    QObject::connect(p, &QProcess::readyReadStandardError, p, [p, tail] { tail->take(1, p->readAllStandardError()); });
    QElapsedTimer ran;
    ran.start();
    process->start();
    if (!process->waitForStarted(-1)) {
        if (end)
            end->reason = process->errorString();
        return windowsError(*process, command.program);
    }
    // Painting goes on, so a window the player brings back is not drawn
    // frozen; clicks and keys wait until the game has ended.
    const QDeadlineTimer deadline = waitMs == kInfinite ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                        : QDeadlineTimer(std::chrono::milliseconds(waitMs));
    if (waitServed(*process, deadline)) {
        tail->take(0, process->readAllStandardOutput());
        tail->take(1, process->readAllStandardError());
        if (end) {
            end->ended = true;
            end->crashed = process->exitStatus() != QProcess::NormalExit;
            end->exitStatus = process->exitCode();
            end->ranMs = ran.elapsed();
            end->lastLine = tail->lastLine();
        }
        return kWaitObject0;
    }
    QProcess* running = process.release();
    QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
    return kWaitTimeout;
}

} // namespace platform
