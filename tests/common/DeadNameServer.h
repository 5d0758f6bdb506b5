#pragma once
// A name server that never answers, inside the test network: the namespace's
// own resolv.conf (glibc reads it again when it changes), put back at the end.
// Every name outside /etc/hosts then fails after a second with "try again".
#include "tests/common/TestPrefix.h"

#include <QtGlobal>

namespace testutil {

class DeadNameServer {
public:
    DeadNameServer() : conf_(readFile(QString::fromLatin1(kConf)))
    {
        if (!writeFile(QString::fromLatin1(kConf), "nameserver 198.18.255.254\noptions timeout:1 attempts:1\n"))
            qFatal("cannot write %s", kConf);
    }
    ~DeadNameServer() { writeFile(QString::fromLatin1(kConf), conf_); }
    DeadNameServer(const DeadNameServer&) = delete;
    DeadNameServer& operator=(const DeadNameServer&) = delete;

private:
    static constexpr const char* kConf = "/etc/resolv.conf";
    QByteArray conf_;
};

} // namespace testutil
