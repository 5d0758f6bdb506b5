// Helper of the crash and race tests. With only a prefix: writes "Server
// List" over and over (v1, v2, ...) until it is killed. With a tag and a
// count: writes that many distinct values <tag>1, <tag>2, ... once each, then
// prints how many writes failed.
#include "platform/registry/Registry.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    platform::RegistryLocation loc{dir, dir + QStringLiteral("/system.reg"), dir + QStringLiteral("/user.reg"), {}, {}, {}, {}};
    const QString key = QStringLiteral("SOFTWARE\\Battle.net\\Configuration");
    if (argc >= 4) {
        const QString tag = QString::fromLocal8Bit(argv[2]);
        const long count = std::strtol(argv[3], nullptr, 10);
        long failed = 0;
        for (long i = 1; i <= count; ++i) {
            try {
                platform::TRegistry reg(loc);
                if (!reg.OpenKey(key, true))
                    throw platform::ERegistryException(QStringLiteral("no key"));
                reg.WriteString(tag + QString::number(i), QStringLiteral("x"));
                std::printf("ok %s%ld\n", qPrintable(tag), i);
            } catch (const platform::ERegistryException&) {
                ++failed;
            }
        }
        std::printf("failed %ld\n", failed);
        return 0;
    }
    std::puts("writing");
    std::fflush(stdout);
    for (long i = 1;; ++i) {
        platform::TRegistry reg(loc);
        if (!reg.OpenKey(key, true))
            return 1;
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("v%1").arg(i));
    }
}
