// The optimization run: lock the controls, measure every server at once, sort
// the rows by average, store the sorted list, unlock.
#include "main/ServerGridModel.h"
#include "main/ServerGridView.h"
#include "main/SortRows.h"
#include "main/Unit1.h"
#include "ping/MyPingThread.h"
#include "platform/app/Application.h"
#include "prefs/Unit4.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

void TForm1::setRunning(bool running)
{
    running_ = running;
    btn_optimize->setEnabled(!running);
    btn_options->setEnabled(!running);
    frm_options->setEnabled(!running);
    Addserver1->setEnabled(!running);
    Removeserver1->setEnabled(!running);
    if (running) {
        LaunchStarcraftusingthisserver1->setEnabled(false);
        RunDiablousingthisserver1->setEnabled(false);
        RunWarcraftIIbne1->setEnabled(false);
    } else {
        setGameMenus();
    }
    if (running)
        sg_servers->CommitEditor(); // what was typed belongs to the list being measured
    Grid->SetEditing(!running);
}

void TForm1::btn_optimizeClick()
{
    setRunning(true);
    RefreshList();
    StatusPanel0->setText(QStringLiteral("Pinging servers..."));
    CompletedCount = 0;
    RunProgress->setRange(0, ServerCount);
    RunProgress->setValue(0);
    RunProgress->show();
    for (int i = 1; i <= ServerCount; ++i) {
        auto* worker = new TMyPingThread();
        worker->SetRow(Grid->RowAccess(i));
        worker->PingCount = PingsToPerform;
        worker->TimeOut = TimeOut;
        worker->OnComplete = [this](TMyPingThread* sender) { Form1PingComplete(sender); };
        worker->Resume();
    }
}

void TForm1::Form1PingComplete(QObject* /*sender*/)
{
    if (closed_ || !running_)
        return; // the window has closed: the list as it was before the run is stored
    CompletedCount = CompletedCount + 1;
    RunProgress->setValue(CompletedCount);
    if (CompletedCount != ServerCount)
        return;
    // A failing store is reported, and the run still ends.
    platform::Guard([this] { SortItems(Grid); });
    StatusPanel0->setText(QStringLiteral("Optimization complete"));
    RunProgress->hide();
    setRunning(false);
}

void TForm1::SortItems(TServerGridModel* table)
{
    ServerCount = SortRows(*table, PingsToPerform, TimeOut, RemoveTimeOuts);
    ServerListText = ListFromGrid();
    SetServerList(ServerListText);
}
