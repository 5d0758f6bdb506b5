// netsim's server lines: what each option sets, and that a bad line stops
// netsim with its file and line instead of silently simulating something else.
#include "ServerConfig.h"

#include <QtTest>

#include <sstream>

using namespace netsim;

// Feeds configuration text from memory to parseConfig and compares the servers it returns, or the
// ConfigError it throws, with what the text calls for. Qt Test runs badLine once for each row of
// badLine_data. Every test starts with its own empty set of seen addresses, so no test depends on
// another having run.
class NetsimConfig : public QObject {
    Q_OBJECT

private slots:
    void everyOption()
    {
        // The second server line mixes leading blanks, a tab and a CRLF ending. As silent is its
        // last word, b.silent holds only if the carriage return is kept out of the option name.
        std::istringstream in("# comment\n\n"
                              "198.18.0.1 delay_us=25000 jitter_us=300 loss=0.25 duplicate stale # note\n"
                              "  198.18.0.2\twrong_source=198.18.9.9 unreachable=net silent\r\n");
        std::set<uint32_t> seen;
        const auto servers = parseConfig(in, "s.conf", seen);
        QCOMPARE(servers.size(), std::size_t(2));
        const ServerBehaviour& a = servers[0];
        QCOMPARE(formatIpv4(a.address), std::string("198.18.0.1"));
        QCOMPARE(a.delayUs, 25000);
        QCOMPARE(a.jitterUs, 300);
        QCOMPARE(a.loss, 0.25);
        QVERIFY(a.duplicate && a.stale && !a.silent && !a.wrongSource);
        QCOMPARE(a.unreachable, Unreachable::None);
        const ServerBehaviour& b = servers[1];
        QCOMPARE(formatIpv4(*b.wrongSource), std::string("198.18.9.9"));
        QCOMPARE(b.unreachable, Unreachable::Net);
        // Options must not carry over from the line before: the first server set duplicate and a
        // delay.
        QVERIFY(b.silent && !b.duplicate && b.delayUs == 0);
    }

    void badLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("address") << "198.18.0.300" << "s.conf:2: not an IPv4 address";
        QTest::newRow("unknown option") << "198.18.0.1 delay=5" << "s.conf:2: unknown option 'delay'";
        QTest::newRow("negative delay") << "198.18.0.1 delay_us=-1" << "s.conf:2: bad microseconds";
        QTest::newRow("delay with unit") << "198.18.0.1 delay_us=5ms" << "s.conf:2: bad microseconds";
        QTest::newRow("loss above 1") << "198.18.0.1 loss=1.5" << "s.conf:2: loss must be";
        QTest::newRow("loss not a number") << "198.18.0.1 loss=half" << "s.conf:2: loss must be";
        QTest::newRow("flag with value") << "198.18.0.1 silent=1" << "s.conf:2: 'silent' takes no value";
        QTest::newRow("missing value") << "198.18.0.1 wrong_source=" << "s.conf:2: 'wrong_source' needs";
        QTest::newRow("unreachable kind") << "198.18.0.1 unreachable=port" << "s.conf:2: unreachable must be";
        // Valid by itself; it clashes with the line badLine puts in front.
        QTest::newRow("twice") << "198.18.0.9" << "s.conf:2: address listed twice";
    }
    void badLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        std::istringstream in("198.18.0.9\n" + text.toStdString() + "\n");
        std::set<uint32_t> seen;
        try {
            parseConfig(in, "s.conf", seen);
            QFAIL("accepted");
        } catch (const ConfigError& e) {
            // Only the start is compared, so rows may leave out the end of a message.
            QVERIFY2(QString(e.what()).startsWith(error), e.what());
        }
    }

    void addressTwiceAcrossFiles()
    {
        std::set<uint32_t> seen;
        std::istringstream first("198.18.0.1\n"), second("198.18.0.2\n198.18.0.1 silent\n");
        // Called for what it leaves in seen, which the second call shares.
        parseConfig(first, "a.conf", seen);
        QVERIFY_THROWS_EXCEPTION(ConfigError, parseConfig(second, "b.conf", seen));
    }
};

QTEST_APPLESS_MAIN(NetsimConfig)
#include "tst_netsim_config.moc"
