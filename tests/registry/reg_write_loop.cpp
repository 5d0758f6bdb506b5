// Helper of the crash test: writes "Server List" over and over (v1, v2, ...)
// into the prefix given as argument, until it is killed.
#include "platform/registry/Registry.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    platform::RegistryLocation loc{dir, dir + QStringLiteral("/system.reg"), dir + QStringLiteral("/user.reg")};
    std::puts("writing");
    std::fflush(stdout);
    for (long i = 1;; ++i) {
        platform::TRegistry reg(loc);
        if (!reg.OpenKey(QStringLiteral("SOFTWARE\\Battle.net\\Configuration"), true))
            return 1;
        reg.WriteString(QStringLiteral("Server List"), QStringLiteral("v%1").arg(i));
    }
}
