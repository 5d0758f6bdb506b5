// The mailbox between a run's workers and the thread that owns the rows: each
// worker's notes come out in its order, and a burst of them wakes the
// receiver once, not once per note (one wake-up per write made thousands of
// workers queue on the receiver's event-queue lock).
#include "ping/RunMailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtTest>
#include <thread>
#include <vector>

namespace {

class WakeCounter : public QObject {
public:
    int Wakes = 0;
    bool event(QEvent* e) override
    {
        if (e->type() != TRunMailbox::kNotesWaiting)
            return QObject::event(e);
        ++Wakes;
        return true;
    }
};

} // namespace

class RunMailboxTest : public QObject {
    Q_OBJECT
private slots:
    void aBurstWakesOnceAndKeepsEachWorkersOrder()
    {
        constexpr int kWorkers = 8;
        constexpr int kNotesEach = 500;
        WakeCounter receiver;
        TRunMailbox mailbox;
        mailbox.SetReceiver(&receiver);
        // The receiver's thread serves no events while the workers post.
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([&mailbox, w] {
                for (int i = 0; i < kNotesEach; ++i) {
                    auto* note = new TRunNote;
                    note->Column = w;
                    note->Number = i;
                    mailbox.Post(note);
                }
            });
        for (std::thread& t : workers)
            t.join();
        QCoreApplication::sendPostedEvents(&receiver);
        QCOMPARE(receiver.Wakes, 1);

        std::vector<int> next(kWorkers, 0);
        TRunNote* notes = mailbox.TakeAll();
        for (TRunNote* n = notes; n; n = n->Next) {
            QCOMPARE(n->Number, int64_t(next[size_t(n->Column)]));
            ++next[size_t(n->Column)];
        }
        DeleteNotes(notes);
        QCOMPARE(next, std::vector<int>(kWorkers, kNotesEach));

        // Emptied, the next note wakes it again; without a receiver none does.
        mailbox.Post(new TRunNote);
        mailbox.SetReceiver(nullptr);
        mailbox.Post(new TRunNote);
        QCoreApplication::sendPostedEvents(&receiver);
        QCOMPARE(receiver.Wakes, 2);
    }
};

QTEST_GUILESS_MAIN(RunMailboxTest)
#include "tst_runmailbox.moc"
