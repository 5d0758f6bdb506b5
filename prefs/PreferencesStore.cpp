// The main window's preferences. Until they are kept in the registry, loading
// gives every setting its default and saving keeps nothing.
#include "main/MainWindow.h"
#include "platform/files/FileExists.h"
#include "prefs/PreferencesWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

namespace {
constexpr int kDefaultTimeOut = 2000;
constexpr int kDefaultPings = 3;
constexpr int kDefaultHeight = 205;
constexpr int kDefaultWidth = 488;
} // namespace

void TForm1::LoadOptions()
{
    TimeOut = kDefaultTimeOut;
    PingsToPerform = kDefaultPings;
    RemoveTimeOuts = false;
    SetHeight(kDefaultHeight);
    SetWidth(kDefaultWidth);
    SCPath = GetSCPathExe();
    DiabloPath = GetDiabloPathExe();
    War2Path = GetWar2bnePathExe();
    SCPresent = platform::FileExists(SCPath);
    DiabloPresent = platform::FileExists(DiabloPath);
    War2Present = platform::FileExists(War2Path);
    setGameMenus();
    frm_options->ed_scpath->setText(SCPath);
    frm_options->ed_diablopath->setText(DiabloPath);
    frm_options->ed_war2path->setText(War2Path);
    Tfrm_options::SetPosition(frm_options->TrackBar1, TimeOut);
    Tfrm_options::SetPosition(frm_options->TrackBar2, PingsToPerform);
    frm_options->chk_deltimeout->setChecked(RemoveTimeOuts);
    frm_options->Label3->setText(QString::number(TimeOut));
    frm_options->Label4->setText(QStringLiteral("Perform %1 pings").arg(PingsToPerform));
}

void TForm1::SaveOptions() {}
