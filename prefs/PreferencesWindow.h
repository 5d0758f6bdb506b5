#pragma once
// The Preferences window: ping timeout, pings per server, pruning and the
// three game paths. Created once at start-up, then only shown and hidden.
#include "platform/launchers/PrefixSearch.h"
#include "platform/prefix/RegistryLocation.h"
#include "prefs/PreferencesStore.h"
#include "prefs/SettingsTable.h"

#include <QWidget>
#include <optional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QTabWidget;
class QShowEvent;

// What the Preferences window reads and writes of the main window.
class TPreferencesOwner {
public:
    // The main window's settings, changed in place by the controls.
    virtual prefs::OptimizerSettings& Settings() = 0;
    // The list that replaces a lost one when no reset script can be read.
    virtual QString RestoreDefaultList() const = 0;
    // The list a reset script gives, if it can be used; a script that holds
    // anything but that list is refused, with the reason for the player in
    // `refusal`.
    virtual std::optional<QString> ResetListFrom(const QString& scriptPath, QString& refusal) = 0;
    virtual void LoadOptions() = 0;
    virtual void SaveOptions() = 0;
    // Cancel: the settings and the window's size go back to what the last
    // show saved.
    virtual void RevertOptions() = 0;
    // The player himself set this preference (its index in prefs::kSettings):
    // from now on a save stores it, even where it could not be read.
    virtual void SettingChanged(std::size_t setting) = 0;
    // Stores the player's own list and makes it the table's list (the rows
    // follow at RefreshList); a refused store throws, nothing changed.
    virtual void SetServerList(const QString& text) = 0;
    virtual void RefreshList() = 0;
    // The game menus follow the present flags.
    virtual void UpdateGameMenus() = 0;
    // Another prefix: stores the list and settings where they were read,
    // then switches to `prefix` with its Wine program (empty: `wine`),
    // remembers the choice and reads everything from there. The prefix in
    // use: remembers its new Wine program, reading nothing. Throws, nothing
    // switched, when the store or the choice's file fails.
    virtual void UsePrefix(const QString& prefix, const QString& wine) = 0;
    // The prefix in use, and the prefixes on this account.
    virtual platform::RegistryLocation PrefixInUse() const = 0;
    virtual platform::launchers::PrefixSearch FindPrefixes() const = 0;

protected:
    ~TPreferencesOwner() = default;
};

class Tfrm_options : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm_options(TPreferencesOwner& owner);

    QWidget* Panel1;
    QPushButton* btn_OK;
    QPushButton* btn_cancel;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label3;
    QLabel* Label4;
    QSlider* TrackBar1;
    QSlider* TrackBar2;
    QGroupBox* GroupBox2;
    QPushButton* btn_restore;
    QCheckBox* chk_deltimeout;
    QGroupBox* grp_paths;
    QLabel* Label2;
    QLabel* Label5;
    QLineEdit* ed_scpath;
    QLineEdit* ed_diablopath;
    QPushButton* btn_brwse1;
    QPushButton* btn_brwse2;
    QPushButton* btn_hosts;
    QLineEdit* ed_war2path;
    QPushButton* btn_brwse3;
    QLabel* Label6;
    QWidget* TabSheet4;
    QGroupBox* grp_prefix;
    QLabel* Label7;
    QListWidget* lst_prefixes;
    QPushButton* btn_brwse4;
    QLabel* Label8;
    QLineEdit* ed_wine;

    // Sets a track bar's position, clamped into its range; its change handler
    // runs only when the position changes.
    static void SetPosition(QSlider* bar, int position);

    // Shows the owner's settings as loaded (those in `which`): the paths, the
    // track bars (whose change handlers bring an out-of-range value to the
    // bound) with the labels that say their values, and the check box.
    void ShowLoadedSettings(const prefs::TKnownValues& which = prefs::TKnownValues().set());
    // Label4's caption for a number of pings.
    static QString PingsCaption(int pings);

    void FormShow();
    void TrackBar1Change();
    void TrackBar2Change();
    void chk_deltimeoutClick();
    void btn_OKClick();
    void btn_cancelClick();
    void btn_restoreClick();
    void btn_brwse1Click();
    void btn_brwse2Click();
    void btn_brwse3Click();
    void btn_hostsClick();
    void lst_prefixesClick();
    void btn_brwse4Click();

    // Opens the window on the prefix tab, with `error` said first (a
    // remembered prefix that has gone).
    void ShowPrefixChoice(const QString& error);

    // The registry script that restores the default list: "BNReset.reg"
    // shipped with the program, else one in the current directory.
    static QString ResetScriptPath();
    // The hosts file that name lookups under Wine really read, as a Windows
    // path on Wine's Z: drive.
    static QString HostsFile();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void browse(QLineEdit* edit);
    // The prefixes found, the one in use selected (added where the search
    // does not find it).
    void fillPrefixes();
    // Selects the entry of `folder`, adding it first where it is missing.
    void selectPrefix(const QString& folder, const QString& wine);
    // OK: the prefix or its Wine program the player chose, if other than in use.
    void applyPrefixChoice();
    // A preference and the control that shows it: a track bar with the label
    // that says its value, the check box, or a path edit (taken at OK).
    struct TSettingControl {
        TSettingControl(std::size_t s, QWidget* c, QLabel* label = nullptr, QString (*words)(int) = nullptr)
            : setting(s), control(c), caption(label), captionOf(words)
        {
        }
        std::size_t setting; // in prefs::kSettings
        QWidget* control;
        QLabel* caption;
        QString (*captionOf)(int);
        std::optional<QString> shown; // a path edit as the last show found it
    };
    TSettingControl& controlOf(const QWidget* control);
    void showSetting(const TSettingControl& c);
    // A track bar or the check box moved: the setting follows it.
    void takeSetting(const QWidget* control);
    TPreferencesOwner& owner_;
    std::vector<TSettingControl> controls_;
    // While the window itself sets its controls from the settings: their
    // change handlers then report no change of the player's.
    bool showingSettings_ = false;
};
