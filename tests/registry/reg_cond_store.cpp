// Helper of the conditional store's race test: stores <text> as the games'
// list only while it still reads <seen>, and stops between the comparison
// and the write (inside the condition) until <dir>/go exists, after making
// <dir>/<text>.checked. Exit 0: stored; 5: the list had changed; 3: error.
//   reg_cond_store <prefix> <seen> <text> <dir>
#include "platform/registry/Registry.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    const QString seen = QString::fromLocal8Bit(argv[2]);
    const QString text = QString::fromLocal8Bit(argv[3]);
    const QString dir = QString::fromLocal8Bit(argv[4]);
    const platform::RegistryLocation loc{prefix, prefix + QStringLiteral("/system.reg"), prefix + QStringLiteral("/user.reg"), {}, {}, {}, {}};
    platform::TRegistryBatch batch(loc);
    batch.Require(platform::RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), QStringLiteral("Server List"),
                  [&](const std::optional<QString>& current) {
                      const bool same = current == seen;
                      QFile(dir + QLatin1Char('/') + text + QStringLiteral(".checked")).open(QIODevice::WriteOnly);
                      const QDeadlineTimer limit(20000);
                      while (!QFile::exists(dir + QStringLiteral("/go")) && !limit.hasExpired())
                          QThread::msleep(5);
                      return same;
                  });
    batch.WriteString(platform::RootKey::LocalMachine, QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), QStringLiteral("Server List"), text);
    try {
        return batch.Commit() ? 0 : 5;
    } catch (const platform::ERegistryException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
}
