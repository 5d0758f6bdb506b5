#pragma once
// The main window: the server table, the four command buttons, the status bar,
// the table's context menu, and the program's state.
#include "context/Context.h"
#include "table/Measurement.h"
#include "platform/process/Process.h"
#include "prefs/SettingsTable.h"
#include "prefs/PreferencesStore.h"
#include "prefs/PreferencesWindow.h"
#include "ui/MinimizeButton.h"

#include <QFont>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class TServerGridModel;
class TServerGridView;
class Tfrm_about;

// The settings are the window's own fields (TimeOut ... War2Path), as a base.
// Its methods are grouped by the file that defines them; the fields come last.
class TForm1 : public TMinimizeButtonForm, public prefs::OptimizerSettings, public TPreferencesOwner {
    Q_OBJECT

    // main/MainWindow.cpp: the window, its size, the table's menu, the list and the settings.
public:
    TForm1();
    ~TForm1() override;

    // The secondary windows, created after this one and owned with it by the
    // start-up object.
    void SetSecondaryWindows(Tfrm_about* about, Tfrm_options* options);

    // What the Preferences window reaches (the rest is inline, below).
    QString RestoreDefaultList() const override;
    std::optional<QString> ResetListFrom(const QString& scriptPath, QString& refusal) override;

    // Operations other windows call.
    QString GetServerList();
    void SetServerList(const QString& text) override;
    void LoadOptions() override;
    void SaveOptions() override;
    void RevertOptions() override;
    void SettingChanged(std::size_t setting) override;
    QString GetSCPathExe();
    QString GetDiabloPathExe();
    QString GetWar2bnePathExe();
    QString ListFromGrid();
    void RefreshList() override;
    void UsePrefix(const QString& prefix, const QString& wine) override;
    platform::RegistryLocation PrefixInUse() const override;
    platform::launchers::PrefixSearch FindPrefixes() const override;

    // Handlers.
    void FormShow();
    void FormClose();
    void btn_exitClick();
    void btn_aboutClick();
    void btn_optionsClick();
    void sg_serversMouseDown(Qt::MouseButton button, int x, int y);
    void sg_serversSelectCell(int col, int row, bool& canSelect);
    void sg_serversSetEditText(int col, int row);
    void Addserver1Click();
    void Removeserver1Click();
    void MinimizeButtonClick() override;

    // The window's outer size, frame and caption included.
    int Width() const;
    int Height() const;
    void SetWidth(int w);
    void SetHeight(int h);
    // Locks the outer width at w.
    void LockWidth(int w);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layoutControls();
    prefs::StoredOptions currentOptions() const;
    void applyOptions(const prefs::StoredOptions& options);
    void setGameMenus();
    // Said in the status bar when the list is unknown (it could not be read
    // and the player has not made one): nothing may then store it.
    bool refuseWithoutList(const QString& what);
    // The close's store: the list (conditionally) and the settings, where
    // they were read, of what was read or set; the player chooses between
    // his list and a newer one stored meanwhile.
    void storeWhatWasRead();
    // The status bar names the prefix in use.
    void showPrefix();

    // main/GameLaunch.cpp: a game started with the selected server or the whole list.
public:
    // Starts a program and waits for it: 0 when it ended within `waitTime`,
    // the system's error code when it could not be started. `showCommand` has
    // no effect: under Wine the game decides how its window shows.
    // `end`, when given, says how the program ended.
    int32_t WinExecAndWait32(const QString& commandLine, uint16_t showCommand, uint32_t waitTime,
                             platform::TProcessEnd* end = nullptr);

    // Handlers.
    void Usingselectedserver1Click();
    void Usingentireserverlist1Click();
    void Usingselectedserver2Click();
    void Usingentireserverlist2Click();
    void Usingselectedserver3Click();
    void Usingentireserverlist3Click();

private:
    void launchWithSelectedServer(const QString& path);
    void launchWithEntireList(const QString& path);
    // Says that the game could not be started, where it could not.
    void reportFailedStart(const QString& path, const platform::TProcessEnd& end);

    // main/OptimizationRun.cpp: the optimization run, from the Optimize click to the sorted list.
public:
    void btn_optimizeClick();
    void Form1PingComplete(QObject* sender);
    void SortItems(TServerGridModel* table);

private:
    void setRunning(bool running);

    // main/MainWindow.h (inline here): the Preferences window's view, and the run's state.
public:
    prefs::OptimizerSettings& Settings() override { return *this; }
    void UpdateGameMenus() override { setGameMenus(); }

    // Whether an optimization run is in progress.
    bool Running() const { return running_; }
    // Workers of the last optimization run not yet deleted.
    int LiveWorkers() const { return run_ ? run_->LiveWorkers() : 0; }

    // The fields: the secondary windows, the controls and the state.
public:
    Tfrm_about* frm_about = nullptr;
    Tfrm_options* frm_options = nullptr;

    // Controls, by their designer names.
    TServerGridView* sg_servers;
    TServerGridModel* Grid; // the cells of sg_servers
    QStatusBar* StatusBar1;
    QLabel* StatusPanel0;
    QProgressBar* RunProgress;
    QLabel* RegistryPanel; // the prefix in use, or Ferrolan's own registry file
    QWidget* Panel1;
    QPushButton* btn_optimize;
    QPushButton* btn_exit;
    QPushButton* btn_about;
    QPushButton* btn_options;
    QMenu* PopupMenu1;
    QAction* Addserver1;
    QAction* Removeserver1;
    QAction* N1;
    QMenu* LaunchStarcraftusingthisserver1;
    QMenu* RunDiablousingthisserver1;
    QMenu* RunWarcraftIIbne1;
    QAction* Usingselectedserver1;
    QAction* Usingentireserverlist1;
    QAction* Usingselectedserver2;
    QAction* Usingentireserverlist2;
    QAction* Usingselectedserver3;
    QAction* Usingentireserverlist3;

    // State. The list and its count are the table's (Grid): read here, changed
    // through it.
    const QString& ServerListText;
    int32_t CompletedCount = 0;
    const int& ServerCount;

private:
    bool shown_ = false;
    bool closed_ = false;
    bool running_ = false;
    std::unique_ptr<TMeasurement> run_; // the last optimization run's workers
    bool progressQueued_ = false;       // the run's progress bar is due for its next value
    // The prefix in use, what was read from it, and the stores that depend on it.
    context::Context context_;
    int minWidth_ = 488;
};
