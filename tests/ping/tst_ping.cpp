// TPing's lookup: the numeric shortcut, the completion that arrives only when
// the owning thread drains its queue, and the cancel rules.
#include "FakeNetwork.h"
#include "ping/PingComponent.h"
#include "platform/net/Address.h"
#include "platform/net/AsyncHostLookup.h"

#include <QtTest>

namespace net = platform::net;

// Completions are posted to the TPing as events, so a test decides when they arrive by draining
// its queue or leaving it alone.
class PingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<fake::EchoService> echo;
    std::unique_ptr<fake::Resolver> resolver;

    // The handler keeps a pointer to the recorder, which must live for as long as the ping can
    // raise the event. The tests that destroy a ping during a lookup declare the recorder first
    // for this reason.
    struct Recorder {
        QList<uint16_t> errors;
        QStringList results;
        void bind(TPing& ping)
        {
            ping.OnDnsLookupDone = [this](TPing* sender, uint16_t error) {
                errors << error;
                // Read inside the handler, so it records what a user of the event would find at
                // that moment.
                results << sender->LookupResult();
            };
        }
    };

    // Lets the pool finish the held lookups and post their completions,
    // without draining this thread's queue (as QTRY_* and qWait would).
    void releaseAndLetPost(int lookups)
    {
        resolver->Release();
        // Finished rises before the completion is posted, hence the extra sleep after the loop.
        // With lookups at 0 the loop ends at once, for tests whose lookup was cancelled and may
        // not reach the resolver.
        for (int i = 0; i < 5000 && resolver->Finished.load() < lookups; ++i)
            QThread::msleep(1);
        QThread::msleep(50);
    }

private slots:
    void init()
    {
        echo = std::make_unique<fake::EchoService>();
        resolver = std::make_unique<fake::Resolver>();
        resolver->Add("gw.example", net::ParseAddress("198.18.0.1"));
        resolver->Add("other.example", net::ParseAddress("198.18.0.2"));
        resolver->Fail("later.example", net::kTryAgain);
    }
    void cleanup()
    {
        // Destroying the resolver also waits for pool threads that are still inside it, so none of
        // them runs on into the next test.
        resolver.reset();
        echo.reset();
    }

    void defaults()
    {
        TPing ping;
        QVERIFY(ping.Address().isEmpty());
        QCOMPARE(ping.Size(), 56);
        QCOMPARE(ping.Timeout(), 4000);
        QCOMPARE(ping.TTL(), 64);
        // Handle 0 means that no lookup is outstanding.
        QCOMPARE(ping.LookupHandle(), 0u);
    }

    void numericShortcut_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("result");
        QTest::newRow("dotted") << "198.18.0.7" << "198.18.0.7";
        // In the short form the last number fills the remaining three bytes, so 127.1 becomes
        // 127.0.0.1.
        QTest::newRow("short form, given back plain") << "127.1" << "127.0.0.1";
    }
    void numericShortcut()
    {
        QFETCH(QString, host);
        QFETCH(QString, result);
        TPing ping;
        Recorder r;
        r.bind(ping);
        ping.StartLookup(host);
        // The event has come inside StartLookup, without any event processing, so a caller must
        // set its handler before starting.
        QCOMPARE(r.errors, QList<uint16_t>{0});
        QCOMPARE(r.results, QStringList{result});
        QCOMPARE(ping.LookupHandle(), 0u);
        QCOMPARE(resolver->Calls.load(), 0);
    }

    void nameLookup_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<uint16_t>("error");
        QTest::addColumn<QString>("result");
        QTest::newRow("known") << "gw.example" << uint16_t(0) << "198.18.0.1";
        QTest::newRow("unknown") << "nowhere.example" << net::kHostNotFound << "";
        QTest::newRow("resolver busy") << "later.example" << net::kTryAgain << "";
    }
    void nameLookup()
    {
        QFETCH(QString, host);
        QFETCH(uint16_t, error);
        QFETCH(QString, result);
        TPing ping;
        Recorder r;
        r.bind(ping);
        // Held so that the lookup is surely unfinished while the handle and the empty result are
        // checked.
        resolver->Hold();
        ping.StartLookup(host);
        QVERIFY(ping.LookupHandle() != 0);
        QVERIFY(ping.LookupResult().isEmpty());
        releaseAndLetPost(1);
        QVERIFY(r.errors.isEmpty());   // not before this thread drains its queue
        QCoreApplication::processEvents();
        QCOMPARE(r.errors, QList<uint16_t>{error});
        QCOMPARE(r.results, QStringList{result});
        QCOMPARE(ping.LookupHandle(), 0u);
    }

    void secondLookupReplacesTheFirst()
    {
        TPing ping;
        Recorder r;
        r.bind(ping);
        resolver->Hold();
        ping.StartLookup("gw.example");
        const uint32_t first = ping.LookupHandle();
        ping.StartLookup("other.example");
        // A new handle is what tells the second lookup's completion from one that belongs to the
        // first.
        QVERIFY(ping.LookupHandle() != first);
        QVERIFY(r.errors.isEmpty());   // the first is dropped without an event
        resolver->Release();
        QTRY_COMPARE(r.errors.size(), 1);
        QCOMPARE(r.results, QStringList{"198.18.0.2"});
        // Gives a late completion of the first lookup time to arrive; it must not raise a second
        // event.
        QTest::qWait(50);
        QCOMPARE(r.errors.size(), 1);
    }

    void numericLookupReplacesANameLookup()
    {
        TPing ping;
        Recorder r;
        r.bind(ping);
        resolver->Hold();
        ping.StartLookup("gw.example");
        ping.StartLookup("198.18.0.5");
        // The numeric address finished at once and also dropped the name lookup, so no handle is
        // left.
        QCOMPARE(ping.LookupHandle(), 0u);
        ping.CancelLookup();   // nothing outstanding: no event
        releaseAndLetPost(0);
        QCoreApplication::processEvents();
        QCOMPARE(r.errors, QList<uint16_t>{0});
        QCOMPARE(r.results, QStringList{"198.18.0.5"});
    }

    void cancel()
    {
        TPing ping;
        Recorder r;
        r.bind(ping);
        // With nothing outstanding, a cancel does nothing and raises no event.
        ping.CancelLookup();
        QVERIFY(r.errors.isEmpty());
        resolver->Hold();
        ping.StartLookup("gw.example");
        ping.CancelLookup();
        // Cancelling a running lookup raises the event before CancelLookup returns, with its own
        // error code.
        QCOMPARE(r.errors, QList<uint16_t>{net::kLookupCancelled});
        QCOMPARE(ping.LookupHandle(), 0u);
        releaseAndLetPost(0);
        QCoreApplication::processEvents();
        // The pool may still finish the cancelled lookup, but that must not add a second event.
        QCOMPARE(r.errors.size(), 1);
    }

    void cancelAfterTheCompletionWasQueued()
    {
        TPing ping;
        Recorder r;
        r.bind(ping);
        resolver->Hold();
        ping.StartLookup("gw.example");
        // The completion is now in this thread's queue but not delivered. Draining the queue here
        // would clear the handle and leave nothing to cancel.
        releaseAndLetPost(1);
        try {
            ping.CancelLookup();
            QFAIL("cancelled a lookup that had already completed");
        } catch (const platform::Exception& e) {
            QCOMPARE(e.Message, QStringLiteral("WSACancelAsyncRequest failed, error #10022"));
        }
        QVERIFY(ping.LookupHandle() != 0);   // kept: the queued completion still counts
        QCoreApplication::processEvents();
        // The failed cancel changed nothing: the handle still matches, so the completion is
        // delivered with its normal result.
        QCOMPARE(r.errors, QList<uint16_t>{0});
    }

    void completionForAnotherHandleIsIgnored()
    {
        TPing ping;
        Recorder r;
        r.bind(ping);
        resolver->Hold();
        ping.StartLookup("gw.example");
        const uint32_t handle = ping.LookupHandle();
        // The real lookup is still held, so this is the only completion that can arrive. Its
        // handle differs from the outstanding one, and the ping must drop it and keep waiting. The
        // event queue takes ownership of the event.
        QCoreApplication::postEvent(&ping, new net::HostLookupEvent(handle + 1000, 0, {}));
        QCoreApplication::processEvents();
        QVERIFY(r.errors.isEmpty());
        QCOMPARE(ping.LookupHandle(), handle);
        resolver->Release();
        QTRY_COMPARE(r.errors, QList<uint16_t>{0});
    }

    void errorIsTheHighHalfOfTheCompletionWord()
    {
        TPing ping;
        Recorder r;
        r.bind(ping);
        resolver->Hold();
        ping.StartLookup("gw.example");
        const uint32_t handle = ping.LookupHandle();
        // Cancelled behind the ping's back, so the ping keeps its handle and raises no cancel
        // event. Only the forged completion can then answer for that handle.
        net::CancelHostLookup(handle);   // this test forges its completion
        // The high 16 bits are 0x2AF9, which is 11001; the low half, 0x0400, must not show up in
        // the error.
        QCoreApplication::postEvent(&ping, new net::HostLookupEvent(handle, 0x2AF90400u, {}));
        QCoreApplication::processEvents();
        QCOMPARE(r.errors, QList<uint16_t>{11001});
        QVERIFY(r.results.first().isEmpty());
    }

    void destroyedDuringALookup()
    {
        Recorder r;
        resolver->Hold();
        {
            TPing ping;
            r.bind(ping);
            ping.StartLookup("gw.example");
        }
        // The destructor cancels the running lookup, and the handler is still called, with the
        // object on its way out.
        QCOMPARE(r.errors, QList<uint16_t>{net::kLookupCancelled});
        releaseAndLetPost(0);
        QCoreApplication::processEvents();
        QCOMPARE(r.errors.size(), 1);
    }

    void destroyedWithItsCompletionQueued()
    {
        Recorder r;
        resolver->Hold();
        {
            TPing ping;
            r.bind(ping);
            ping.StartLookup("gw.example");
            // The completion has to be queued before the ping leaves its scope; otherwise this
            // would repeat the test above.
            releaseAndLetPost(1);
        }
        QCoreApplication::processEvents();   // the queued completion went with the object
        // No cancel event either: the lookup had already completed, so the destructor had nothing
        // to cancel, and its failure to do so must not escape.
        QVERIFY(r.errors.isEmpty());
    }

    void constructionErrorPassesOut()
    {
        echo->RefuseOpen = true;
        // A TPing needs an echo handle from the start, and the exception for a refused one reaches
        // the caller unchanged.
        QVERIFY_THROWS_EXCEPTION(TICMPException, TPing());
    }
};

// Supplies the core application whose event queue the completions pass through; no GUI is needed.
QTEST_GUILESS_MAIN(PingTest)
#include "tst_ping.moc"
