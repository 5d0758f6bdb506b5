// The optimization run: lock the controls, measure every server at once, sort
// the rows by average, store the sorted list, unlock.
#include "table/ServerGridModel.h"
#include "main/ServerGridView.h"
#include "table/SortRows.h"
#include "main/MainWindow.h"
#include "platform/app/Application.h"
#include "platform/app/MessageBox.h"
#include "prefs/PreferencesWindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
// How often the progress bar takes the count of reports.
constexpr int kProgressIntervalMs = 50;
} // namespace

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
        sg_servers->CommitEditor(); // what was typed belongs to the list being measured
    } else {
        setGameMenus();
    }
    Grid->SetEditing(!running);
}

void TForm1::btn_optimizeClick()
{
    if (refuseWithoutList(QStringLiteral("nothing to optimize. Type a server into the table first.")))
        return;
    setRunning(true);
    RefreshList();
    StatusPanel0->setText(QStringLiteral("Pinging servers..."));
    CompletedCount = 0;
    RunProgress->setRange(0, ServerCount);
    RunProgress->setValue(0);
    RunProgress->show();
    run_ = std::make_unique<TMeasurement>(*Grid, ServerCount, PingsToPerform, TimeOut);
    connect(run_.get(), &TMeasurement::Unavailable, this,
            [this](const QString& cause) { platform::ShowError(this, cause); });
    connect(run_.get(), &TMeasurement::RowReported, this, [this] { Form1PingComplete(run_.get()); });
    run_->Start();
}

void TForm1::Form1PingComplete(QObject* /*sender*/)
{
    if (closed_ || !running_)
        return; // the window has closed: the list as it was before the run is stored
    CompletedCount = CompletedCount + 1;
    // The bar repaints itself, window flush included, for every new value: a
    // few times a second is what the eye follows, and thousands of reports
    // then cost a few repaints, not one each.
    if (!progressQueued_) {
        progressQueued_ = true;
        QTimer::singleShot(kProgressIntervalMs, this, [this] {
            progressQueued_ = false;
            RunProgress->setValue(CompletedCount);
        });
    }
    if (CompletedCount != ServerCount)
        return;
    // A failing store is reported, and the run still ends; SortItems says
    // itself when it stored nothing.
    StatusPanel0->setText(QStringLiteral("Optimization complete"));
    platform::Guard([this] { SortItems(Grid); });
    RunProgress->hide();
    setRunning(false);
}

void TForm1::SortItems(TServerGridModel* table)
{
    const int kept = SortRows(*table, PingsToPerform, TimeOut, RemoveTimeOuts).Kept;
    const QString sorted = table->ListFromGrid(kept);
    std::optional<QString> newer;
    try {
        newer = context_.StoreListIfUnchanged(sorted);
    } catch (...) {
        // A refused store keeps the run's result: the sorted table and its
        // times are the player's list now, which the close stores as any
        // change of his (over the list read, else he is asked).
        table->TakeRows(kept);
        context_.PlayerMadeList();
        StatusPanel0->setText(QStringLiteral("Not stored: Exit stores the sorted list"));
        throw;
    }
    if (newer) {
        // Another program stored a list during the run: it is newer than
        // what was measured, so it stays, and the table shows it.
        Grid->SetListText(*newer);
        context_.TakeNewerList(*newer);
        RefreshList();
        StatusPanel0->setText(QStringLiteral("The server list was changed by another program during the run: "
                                             "nothing stored, the newer list is shown"));
        return;
    }
    table->TakeRows(kept);
}
