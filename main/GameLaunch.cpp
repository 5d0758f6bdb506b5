// Starting a game from the table's menu: the games' value holds the chosen
// list while the game runs, and the table's whole list again afterwards.
#include "main/MainWindow.h"
#include "table/ServerGridModel.h"
#include "main/ServerGridView.h"
#include "platform/app/Application.h"
#include "platform/app/MessageBox.h"
#include "platform/process/Process.h"

namespace {
constexpr uint16_t kShowNormal = 1; // SW_SHOWNORMAL
}

int32_t TForm1::WinExecAndWait32(const QString& commandLine, uint16_t /*showCommand*/, uint32_t waitTime,
                                 platform::TProcessEnd* end)
{
    // The path is one argument, never a command line for a shell: a path with
    // blanks cannot start another program. A window's show state is the
    // game's own business under Wine.
    return platform::RunAndWait(platform::CommandFor(commandLine), waitTime, end);
}

void TForm1::reportFailedStart(const QString& path, const platform::TProcessEnd& end)
{
    // Wine starts even for a program it cannot run and says so only by its
    // exit status and its output, as for Notepad on the hosts file.
    QString text = QStringLiteral("Unable to start ") + path;
    if (!end.reason.isEmpty())
        text += QStringLiteral(": ") + end.reason;
    else if (end.crashed)
        text += QStringLiteral(": it stopped abnormally at once");
    else
        text += QStringLiteral(": it ended at once with status %1").arg(end.exitStatus);
    if (!end.lastLine.isEmpty())
        text += QStringLiteral("\n") + end.lastLine;
    platform::ShowError(this, text);
}

void TForm1::launchWithSelectedServer(const QString& path)
{
    if (Grid->RowCount() < 2 || refuseWithoutList(QStringLiteral("no game started")))
        return;
    // The whole list is kept safe before the value holds one server only, in
    // the same unit of writes. The one server is the game's, not the table's:
    // only what this window last saw stored follows it.
    const QString forGame = Grid->Cell(0, sg_servers->CurrentRow());
    context_.SwapInForGame(ListFromGrid(), forGame);
    platform::Application()->MinimizeForGame();
    platform::TProcessEnd end;
    WinExecAndWait32(path, kShowNormal, platform::kInfinite, &end);
    // A game that did not start gets no "finished playing": the player is
    // told, in front of the window, and the list goes back as after a game.
    if (end.FailedAtStart()) {
        platform::Application()->Restore();
        reportFailedStart(path, end);
    } else {
        platform::ShowInformation(nullptr, QStringLiteral("Click OK when finished playing..."));
        platform::Application()->Restore();
    }
    const QString whole = ListFromGrid();
    context_.PutBackAfterGame(whole);
    Grid->TakeRows(ServerCount);
    sg_servers->viewport()->repaint();
}

void TForm1::launchWithEntireList(const QString& path)
{
    if (Grid->RowCount() < 2 || refuseWithoutList(QStringLiteral("no game started")))
        return;
    // The table's text takes its rows only once they are stored.
    SetServerList(ListFromGrid());
    platform::Application()->MinimizeForGame();
    platform::TProcessEnd end;
    WinExecAndWait32(path, kShowNormal, platform::kInfinite, &end);
    platform::Application()->Restore();
    if (end.FailedAtStart())
        reportFailedStart(path, end);
    // Back over whatever the game left in the value.
    SetServerList(ListFromGrid());
    sg_servers->viewport()->repaint();
}

void TForm1::Usingselectedserver1Click() { launchWithSelectedServer(SCPath); }
void TForm1::Usingentireserverlist1Click() { launchWithEntireList(SCPath); }
void TForm1::Usingselectedserver2Click() { launchWithSelectedServer(DiabloPath); }
void TForm1::Usingentireserverlist2Click() { launchWithEntireList(DiabloPath); }
void TForm1::Usingselectedserver3Click() { launchWithSelectedServer(War2Path); }
void TForm1::Usingentireserverlist3Click() { launchWithEntireList(War2Path); }
