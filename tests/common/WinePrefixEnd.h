#pragma once
// Nothing of a test's Wine outlives the test: every process of its prefix,
// the server included, is ended (`wineserver -k`), then waited for.
#include <QProcess>
#include <QString>

namespace testutil {

inline void EndWinePrefix(const QString& prefix)
{
    for (const QString& flag : {QStringLiteral("-k"), QStringLiteral("-w")}) {
        QProcess server;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), prefix);
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.start(QStringLiteral("wineserver"), {flag});
        if (!server.waitForFinished(60000))
            server.kill();
    }
}

// Ends the prefix's Wine when it goes out of scope, whether the test passed or not.
class WinePrefixEnd {
public:
    explicit WinePrefixEnd(QString prefix) : prefix_(std::move(prefix)) {}
    ~WinePrefixEnd() { EndWinePrefix(prefix_); }
    WinePrefixEnd(const WinePrefixEnd&) = delete;
    WinePrefixEnd& operator=(const WinePrefixEnd&) = delete;

private:
    QString prefix_;
};

} // namespace testutil
