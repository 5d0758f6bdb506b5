#pragma once
// TMyPingThread: measures one server row. It resolves the server, pings it
// PingCount times in sequence, writes each sample and then the average into
// its row, and reports once. Its cell writes and its report are carried out on
// the row owner's thread, in its order. It deletes itself when its thread ends.
#include "ping/RowAccess.h"

#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class TICMP;
class TPing;

class TMyPingThread : public QThread {
    Q_OBJECT
public:
    TMyPingThread();   // created suspended: nothing runs before Resume
    ~TMyPingThread() override;

    // On the owner's thread, before Resume: takes the row and reads its server text.
    void SetRow(std::shared_ptr<TRowAccess> row);

    int32_t PingCount = 0;
    int32_t TimeOut = 2000;
    std::function<void(TMyPingThread*)> OnComplete;

    void Resume();
    void Terminate();
    bool Terminated() const { return Terminated_.load(); }

    // While one is held, workers that start wait at the top of their thread
    // until it is released: a run's workers then begin measuring together,
    // and their setup does not compete with the thread that starts them.
    class TStartHold {
    public:
        TStartHold();
        ~TStartHold();
        TStartHold(const TStartHold&) = delete;
        TStartHold& operator=(const TStartHold&) = delete;
    };

    // Workers not yet deleted.
    static int LiveCount();
    // Once per process, on a row owner's thread, when no ICMP socket can be
    // opened: the cause and how to allow it, in plain words.
    static std::function<void(const QString&)> OnPingUnavailable;

    // Cell texts for rows that could not be measured.
    static const QString kUnknownHost;
    static const QString kNoIcmp;
    static const QString kNoLookup;
    static const QString kBadAddress;

protected:
    void run() override;   // Execute

private:
    void HandleLookupDone(TPing* sender, uint16_t error);
    void HandleEchoReply(TICMP* sender, int32_t error);
    void SendPing();
    void FinishWith(const QString& mark);
    void ReportComplete();
    void WriteCell(int column, const QString& text);

    std::shared_ptr<TRowAccess> Row;
    QString ServerText;
    TPing* PingComponent = nullptr;
    QStringList Samples;
    std::atomic<bool> Terminated_{false};
};
