#include "prefs/PreferencesWindow.h"

#include "platform/app/Application.h"
#include "platform/app/DialogKeys.h"
#include "platform/app/FileDialog.h"
#include "platform/app/FormPosition.h"
#include "platform/app/MessageBox.h"
#include "platform/files/FileExists.h"
#include "platform/launchers/PrefixSearch.h"
#include "platform/prefix/RegistryLocation.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "prefs/PreferencesStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPointer>
#include <QShowEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QPushButton>
#include <QTabBar>
#include <QSlider>
#include <QStyleFactory>
#include <QTabWidget>

#include <algorithm>

namespace {

// Places a named child at fixed pixels. Without a width it takes its natural size at once, so a
// label whose text is set afterwards must call adjustSize again, as Label1 does.
template <typename W>
W* make(QWidget* parent, const char* name, int x, int y, int w = -1, int h = -1)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    if (w < 0) {
        widget->adjustSize();
        widget->move(x, y);
    } else {
        widget->setGeometry(x, y, w, h);
    }
    return widget;
}

// A Windows track bar's keys: Page Up and the Left and Up arrows move the
// thumb left (lower), Page Down and the Right and Down arrows right (higher).
// QSlider raises the value on Up and Page Up, as a scroll bar would.
class TTrackBar : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            triggerAction(SliderSingleStepSub);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            triggerAction(SliderSingleStepAdd);
            break;
        case Qt::Key_PageUp:
            triggerAction(SliderPageStepSub);
            break;
        case Qt::Key_PageDown:
            triggerAction(SliderPageStepAdd);
            break;
        default:
            QSlider::keyPressEvent(event);
            return;
        }
        event->accept();
    }
};

// A track bar over a stored value's range, standing at its default.
QSlider* makeTrackBar(QWidget* parent, const char* name, int y, const prefs::TStoredValue& value, int line, int page,
                      int frequency)
{
    auto* bar = make<TTrackBar>(parent, name, 16, y, 217, 25);
    bar->setOrientation(Qt::Horizontal);
    bar->setRange(value.Min, value.Max);
    bar->setSingleStep(line);
    bar->setPageStep(page);
    bar->setTickInterval(frequency);
    bar->setTickPosition(QSlider::TicksAbove);
    bar->setValue(value.Default);
    return bar;
}

// What an entry of the prefix list holds besides its caption.
constexpr int kFolderRole = Qt::UserRole;
constexpr int kWineRole = Qt::UserRole + 1;
// The build its launcher names that is not on this machine.
constexpr int kMissingRole = Qt::UserRole + 2;

// A new instance of the style at the root of the application's, below every
// proxy style over it (ours, a theme's such as qt6ct's).
QStyle* rootStyle()
{
    const QStyle* style = QApplication::style();
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
        style = proxy->baseStyle();
    return QStyleFactory::create(style->name());
}

// Tabs with less padding, so that the four captions fit the window's width.
// Straight over the root style: the tab bar sizes a tab with this padding,
// but Qt 6.4's base style lays the caption out with the padding of the proxy
// right above it, which over qt6ct's proxy is the full one: the captions were
// cut at both ends.
class TCompactTabs : public QProxyStyle {
public:
    TCompactTabs() : QProxyStyle(rootStyle()) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // Only the horizontal space of a tab is changed; every other metric goes on to the base
        // style.
        if (metric == PM_TabBarTabHSpace)
            return 4;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

Tfrm_options::Tfrm_options(TPreferencesOwner& owner) : QWidget(nullptr, platform::kToolDialogFlags), owner_(owner)
{
    setObjectName(QStringLiteral("frm_options"));
    setWindowTitle(QStringLiteral("Preferences"));
    setFixedSize(257, 181);
    platform::CentreOnFirstShow(this);
    setFont(platform::DesignFont());

    Panel1 = make<QWidget>(this, "Panel1", 0, 181 - 29, 257, 29);
    btn_OK = make<QPushButton>(Panel1, "btn_OK", 98, 8, 75, 17);
    btn_OK->setText(QStringLiteral("&OK"));
    btn_cancel = make<QPushButton>(Panel1, "btn_cancel", 178, 8, 75, 17);
    btn_cancel->setText(QStringLiteral("&Cancel"));
    btn_OK->setDefault(true); // drawn as the button Enter presses

    PageControl1 = make<QTabWidget>(this, "PageControl1", 0, 0, 257, 153);
    auto* tabStyle = new TCompactTabs;
    tabStyle->setParent(this);
    PageControl1->tabBar()->setStyle(tabStyle);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Ping options"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Servers options"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Games paths"));
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    PageControl1->addTab(TabSheet4, QStringLiteral("Prefix"));
    const QSize page(249, 125);

    GroupBox1 = make<QGroupBox>(TabSheet1, "GroupBox1", 0, 0, page.width(), page.height());
    GroupBox1->setTitle(QStringLiteral("Ping options"));
    Label1 = make<QLabel>(GroupBox1, "Label1", 16, 24);
    Label1->setText(QStringLiteral("Ping timeout :"));
    Label1->adjustSize();
    Label3 = make<QLabel>(GroupBox1, "Label3", 209 - 16, 24, 24 + 16, 13);
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label3->setText(QString::number(prefs::kTimeOut.Default));
    TrackBar1 = makeTrackBar(GroupBox1, "TrackBar1", 40, prefs::kTimeOut, 100, 1000, 1000);
    Label4 = make<QLabel>(GroupBox1, "Label4", 16, 72, 200, 13);
    Label4->setText(QStringLiteral("Perform x pings"));
    TrackBar2 = makeTrackBar(GroupBox1, "TrackBar2", 88, prefs::kPingsToPerform, 1, 1, 1);
    // Heard by a screen reader for what each sets, not the group's title.
    TrackBar1->setAccessibleName(QStringLiteral("Ping timeout in milliseconds"));
    TrackBar2->setAccessibleName(QStringLiteral("Pings per server"));

    GroupBox2 = make<QGroupBox>(TabSheet2, "GroupBox2", 0, 0, page.width(), page.height());
    GroupBox2->setTitle(QStringLiteral("Servers options"));
    chk_deltimeout = make<QCheckBox>(GroupBox2, "chk_deltimeout", 20, 23, 193, 17);
    chk_deltimeout->setText(QStringLiteral("Remove never responding servers"));
    btn_restore = make<QPushButton>(GroupBox2, "btn_restore", 40, 59, 173, 17);
    btn_restore->setText(QStringLiteral("Restore default server list"));
    btn_hosts = make<QPushButton>(GroupBox2, "btn_hosts", 40, 91, 173, 17);
    btn_hosts->setText(QStringLiteral("Configure hosts aliases"));

    grp_paths = make<QGroupBox>(TabSheet3, "grp_paths", 0, 0, page.width(), page.height());
    grp_paths->setTitle(QStringLiteral("Path options (path + exe name)"));
    // One row per game: its label, its path edit and its browse button.
    const auto pathRow = [this](QLabel*& label, const char* labelName, const char* game, QLineEdit*& edit,
                                const char* editName, QPushButton*& browse, const char* browseName, int y) {
        const QString name = QString::fromLatin1(game);
        label = make<QLabel>(grp_paths, labelName, 8, y, 200, 13);
        label->setText(name + QStringLiteral(" path :"));
        edit = make<QLineEdit>(grp_paths, editName, 8, y + 12, 213, 18);
        edit->setAccessibleName(name + QStringLiteral(" path"));
        browse = make<QPushButton>(grp_paths, browseName, 220, y + 12, 23, 18);
        browse->setText(QStringLiteral("..."));
        browse->setAccessibleName(QStringLiteral("Browse for ") + name);
    };
    pathRow(Label2, "Label2", "Starcraft", ed_scpath, "ed_scpath", btn_brwse1, "btn_brwse1", 16);
    pathRow(Label5, "Label5", "Diablo", ed_diablopath, "ed_diablopath", btn_brwse2, "btn_brwse2", 52);
    pathRow(Label6, "Label6", "Warcraft II bne", ed_war2path, "ed_war2path", btn_brwse3, "btn_brwse3", 88);

    grp_prefix = make<QGroupBox>(TabSheet4, "grp_prefix", 0, 0, page.width(), page.height());
    grp_prefix->setTitle(QStringLiteral("Wine prefix of the games"));
    Label7 = make<QLabel>(grp_prefix, "Label7", 8, 16, 200, 13);
    Label7->setText(QStringLiteral("&Prefixes found :"));
    lst_prefixes = make<QListWidget>(grp_prefix, "lst_prefixes", 8, 28, 213, 50);
    Label7->setBuddy(lst_prefixes);
    lst_prefixes->setAccessibleName(QStringLiteral("Prefixes found"));
    btn_brwse4 = make<QPushButton>(grp_prefix, "btn_brwse4", 220, 28, 23, 18);
    btn_brwse4->setText(QStringLiteral("..."));
    btn_brwse4->setToolTip(QStringLiteral("Another folder that holds a Wine prefix"));
    btn_brwse4->setAccessibleName(QStringLiteral("Browse for a prefix folder"));
    Label8 = make<QLabel>(grp_prefix, "Label8", 8, 82, 200, 13);
    Label8->setText(QStringLiteral("&Wine program :"));
    ed_wine = make<QLineEdit>(grp_prefix, "ed_wine", 8, 94, 235, 18);
    ed_wine->setPlaceholderText(QStringLiteral("wine"));
    ed_wine->setToolTip(QStringLiteral("The Wine program run in this prefix (the WINE variable still wins)"));
    Label8->setBuddy(ed_wine);
    ed_wine->setAccessibleName(QStringLiteral("Wine program"));

    using prefs::IndexOf;
    using prefs::OptimizerSettings;
    controls_ = {
        {IndexOf(&OptimizerSettings::TimeOut), TrackBar1, Label3, [](int ms) { return QString::number(ms); }},
        {IndexOf(&OptimizerSettings::PingsToPerform), TrackBar2, Label4, PingsCaption},
        {IndexOf(&OptimizerSettings::RemoveTimeOuts), chk_deltimeout},
        {IndexOf(&OptimizerSettings::SCPath), ed_scpath},
        {IndexOf(&OptimizerSettings::DiabloPath), ed_diablopath},
        {IndexOf(&OptimizerSettings::War2Path), ed_war2path},
    };

    setTabOrder(chk_deltimeout, btn_restore);
    setTabOrder(btn_restore, btn_hosts);
    setTabOrder(ed_scpath, btn_brwse1);
    setTabOrder(btn_brwse1, ed_diablopath);
    setTabOrder(ed_diablopath, btn_brwse2);
    setTabOrder(btn_brwse2, ed_war2path);
    setTabOrder(ed_war2path, btn_brwse3);
    setTabOrder(lst_prefixes, btn_brwse4);
    setTabOrder(btn_brwse4, ed_wine);

    using platform::Guarded;
    connect(TrackBar1, &QSlider::valueChanged, this, Guarded([this](int) { TrackBar1Change(); }));
    connect(TrackBar2, &QSlider::valueChanged, this, Guarded([this](int) { TrackBar2Change(); }));
    connect(chk_deltimeout, &QCheckBox::toggled, this, Guarded([this](bool) { chk_deltimeoutClick(); }));
    connect(btn_OK, &QPushButton::clicked, this, Guarded([this] { btn_OKClick(); }));
    connect(btn_cancel, &QPushButton::clicked, this, Guarded([this] { btn_cancelClick(); }));
    connect(btn_restore, &QPushButton::clicked, this, Guarded([this] { btn_restoreClick(); }));
    connect(btn_brwse1, &QPushButton::clicked, this, Guarded([this] { btn_brwse1Click(); }));
    connect(btn_brwse2, &QPushButton::clicked, this, Guarded([this] { btn_brwse2Click(); }));
    connect(btn_brwse3, &QPushButton::clicked, this, Guarded([this] { btn_brwse3Click(); }));
    connect(btn_hosts, &QPushButton::clicked, this, Guarded([this] { btn_hostsClick(); }));
    connect(lst_prefixes, &QListWidget::currentItemChanged, this,
            Guarded([this](QListWidgetItem*, QListWidgetItem*) { lst_prefixesClick(); }));
    connect(btn_brwse4, &QPushButton::clicked, this, Guarded([this] { btn_brwse4Click(); }));
}

void Tfrm_options::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a show of the hidden window; a press of "Preferences..." while it
    // is open merely raises it.
    if (!event->spontaneous()) {
        // A spontaneous show comes from the window system, such as a restore after minimising, and
        // must not refill the list over the player's choice. The two steps have a guard each, so
        // that trouble while filling the prefix list is kept apart from showing the settings.
        platform::Guard([this] { fillPrefixes(); }, this);
        platform::Guard([this] { FormShow(); }, this);
    }
}

void Tfrm_options::FormShow()
{
    const QString windows = platform::WindowsDirectory();
    {
        // Moving a bar runs its handler, which writes the position back into the settings; the
        // flag keeps that from counting as the player's change. The rollback restores the flag
        // even when something throws.
        const QScopedValueRollback showing(showingSettings_, true);
        for (const TSettingControl& c : controls_)
            if (auto* bar = qobject_cast<QSlider*>(c.control))
                SetPosition(bar, *prefs::FieldIn<int32_t>(owner_.Settings(), prefs::kSettings[c.setting]));
    }
    // Remembers each path as it stands at the show. OK compares with this text, so a path that was
    // edited and then typed back as it was does not count as changed.
    for (TSettingControl& c : controls_)
        if (const auto* edit = qobject_cast<QLineEdit*>(c.control))
            c.shown = edit->text();
    btn_hosts->setEnabled(platform::FileExists(windows + QStringLiteral("\\Notepad.exe")));
    owner_.SaveOptions();
}

// Puts the bar at the nearest position it can show. With a range of 1 to 10, a stored 50 would
// stand at 10 and a stored 0 at 1. The bar signals only when its position really changes.
void Tfrm_options::SetPosition(QSlider* bar, int position)
{
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

// Shows only the settings in `which`; controls of the others keep what they display. Used for
// values that come from the owner, so the handlers it sets off report no change.
void Tfrm_options::ShowLoadedSettings(const prefs::TKnownValues& which)
{
    const QScopedValueRollback showing(showingSettings_, true);
    for (const TSettingControl& c : controls_)
        if (which.test(c.setting))
            showSetting(c);
}

// The control must be in the table: the assertion is the only check, and without it a missing one
// would dereference the end of the list.
Tfrm_options::TSettingControl& Tfrm_options::controlOf(const QWidget* control)
{
    const auto c = std::find_if(controls_.begin(), controls_.end(),
                                [control](const TSettingControl& c) { return c.control == control; });
    Q_ASSERT(c != controls_.end());
    return *c;
}

void Tfrm_options::showSetting(const TSettingControl& c)
{
    const prefs::TSetting& setting = prefs::kSettings[c.setting];
    prefs::OptimizerSettings& settings = owner_.Settings();
    if (auto* bar = qobject_cast<QSlider*>(c.control)) {
        // A reference, not a copy, because SetPosition may run the bar's handler, which stores the
        // clamped position in this very field. If the bar already stood at that position no
        // handler runs, the field keeps its value outside the range, and the caption shows that
        // value.
        const int32_t& value = *prefs::FieldIn<int32_t>(settings, setting);
        SetPosition(bar, value);
        // What the setting holds after the bar's handler, in range or not.
        c.caption->setText(c.captionOf(value));
    } else if (auto* box = qobject_cast<QCheckBox*>(c.control)) {
        box->setChecked(*prefs::FieldIn<bool>(settings, setting));
    } else if (auto* edit = qobject_cast<QLineEdit*>(c.control)) {
        // No handler is connected to the edits, so this text reaches the settings again only
        // through OK.
        edit->setText(*prefs::FieldIn<QString>(settings, setting));
    }
}

// The way back from a control to its setting, for track bars and the check box. The field is
// written even while showingSettings_ is set; only the report to the owner is held back.
void Tfrm_options::takeSetting(const QWidget* control)
{
    const TSettingControl& c = controlOf(control);
    const prefs::TSetting& setting = prefs::kSettings[c.setting];
    prefs::OptimizerSettings& settings = owner_.Settings();
    if (const auto* bar = qobject_cast<const QSlider*>(control)) {
        *prefs::FieldIn<int32_t>(settings, setting) = bar->value();
        c.caption->setText(c.captionOf(bar->value()));
    } else if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
        *prefs::FieldIn<bool>(settings, setting) = box->isChecked();
    }
    if (!showingSettings_)
        owner_.SettingChanged(c.setting);
}

QString Tfrm_options::PingsCaption(int pings)
{
    // No singular: "Perform 1 pings" is what the window has always said.
    return QStringLiteral("Perform %1 pings").arg(pings);
}

void Tfrm_options::TrackBar1Change() { takeSetting(TrackBar1); }
void Tfrm_options::TrackBar2Change() { takeSetting(TrackBar2); }
void Tfrm_options::chk_deltimeoutClick() { takeSetting(chk_deltimeout); }

void Tfrm_options::btn_OKClick()
{
    prefs::OptimizerSettings& settings = owner_.Settings();
    // A path is the player's once he has changed its edit since the show.
    for (const TSettingControl& c : controls_) {
        // The field takes the edit's text whether or not it changed; only a text that differs from
        // the one at the show is reported to the owner.
        if (const auto* edit = qobject_cast<QLineEdit*>(c.control)) {
            *prefs::FieldIn<QString>(settings, prefs::kSettings[c.setting]) = edit->text();
            if (c.shown != edit->text())
                owner_.SettingChanged(c.setting);
        }
    }
    // The order matters: the present flags follow from the paths just taken, and the menus are
    // updated after the flags. The prefix choice comes last, so the preferences are saved before
    // another prefix can be put in use. If a step throws, hide is not reached and the window stays
    // open.
    prefs::UpdatePresent(settings);
    owner_.UpdateGameMenus();
    owner_.SaveOptions();
    owner_.RefreshList();
    applyPrefixChoice();
    hide();
}

void Tfrm_options::btn_cancelClick()
{
    // The track bars and the check box have already written to the owner's settings, so hiding
    // alone would keep their changes. A prefix picked in the list needs no undoing, as only OK
    // applies it.
    owner_.RevertOptions();
    hide();
}

// Returns the first candidate that is a file. For a program in /opt/f/bin these are
// /opt/f/bin/BNReset.reg, then /opt/f/share/ferrolan/BNReset.reg once cleaned, then the one in the
// current directory. When none exists the last path is still returned, so the result is never
// empty.
QString Tfrm_options::ResetScriptPath()
{
    const QString name = QStringLiteral("BNReset.reg");
    // The copy shipped beside the built program or in the installed
    // program's data folder first: the current directory may be anyone's.
    const QString program = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {program + u'/' + name, program + QStringLiteral("/../share/ferrolan/") + name,
                                     QDir::current().absoluteFilePath(name)})
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    return QDir::current().absoluteFilePath(name);
}

void Tfrm_options::btn_restoreClick()
{
    // Opening the script means taking the list from it: a script is read, not
    // imported, so nothing else it might say reaches the registry, and the
    // list goes where an edit in the table goes.
    QString refusal;
    // Without a list the built-in default is restored instead, after the refusal, if there is one,
    // has been shown.
    const std::optional<QString> list = owner_.ResetListFrom(ResetScriptPath(), refusal);
    if (!refusal.isEmpty())
        platform::ShowError(this, refusal);
    // The table takes the list only once it is stored: a refused store
    // leaves the player's list where it was, in the window as in the registry.
    const QString chosen = list ? *list : owner_.RestoreDefaultList();
    owner_.SetServerList(chosen);
    owner_.RefreshList();
}

void Tfrm_options::browse(QLineEdit* edit)
{
    // A Windows path opens the dialog at its place in the prefix, or at the
    // nearest folder of it that exists; an empty one at drive C:, where the
    // games install.
    QString start = edit->text().isEmpty() ? QStringLiteral("C:\\") : edit->text();
    QString mapped = platform::UnixPathFor(start);
    // Drops one component at a time until a folder maps. From C:\Games\Star\star.exe it tries
    // C:\Games\Star, then C:\Games, then C:, which gets its backslash back for the lookup so that
    // it names the drive's root. C: itself holds no backslash, so the loop ends there. A text
    // without backslashes skips the loop.
    while (mapped.isEmpty() && start.contains(u'\\')) {
        start.truncate(start.lastIndexOf(u'\\'));
        mapped = platform::UnixPathFor(start.endsWith(u':') ? start + u'\\' : start);
    }
    const auto chosen = platform::RunOpenDialog(this,
                                                {mapped.isEmpty() ? edit->text() : mapped,
                                                 QStringLiteral("Executable files"), QStringLiteral("*.exe"),
                                                 QStringLiteral("exe")});
    if (!chosen)
        return;
    // The games, their installers and every stored path speak Windows paths.
    const QString windowsPath = platform::WindowsPathFor(*chosen);
    // A file that no drive of the prefix reaches has no Windows path; the edit then keeps its old
    // text.
    if (windowsPath.isEmpty()) {
        platform::ShowError(this,
                            *chosen + QStringLiteral(" is outside every drive of the Wine prefix ")
                                + platform::DrivePrefix()
                                + QStringLiteral(": the game could not be started from there."));
        return;
    }
    // Changes the edit alone: the setting follows when OK is pressed.
    edit->setText(windowsPath);
}

void Tfrm_options::btn_brwse1Click() { browse(ed_scpath); }
void Tfrm_options::btn_brwse2Click() { browse(ed_diablopath); }
void Tfrm_options::btn_brwse3Click() { browse(ed_war2path); }

QString Tfrm_options::HostsFile()
{
    // Under Wine, lookups read the system's hosts file, not C:\windows\hosts.
    return QStringLiteral("Z:\\etc\\hosts");
}

void Tfrm_options::btn_hostsClick()
{
    // Read once and captured by value, so a message that comes later names the same folder that
    // was tried here.
    const QString windows = platform::WindowsDirectory();
    // The box belongs here, and comes later, when Wine has given up.
    const auto unable = [self = QPointer<QWidget>(this), windows] {
        platform::ShowError(self, QStringLiteral("Unable to open ") + windows + QStringLiteral("\\Notepad.exe"));
    };
    // The same message serves two moments: StartDetached gets it for a failure after the start,
    // and it is called directly when the start itself is refused. The QPointer turns null if the
    // window is destroyed in between, where a plain pointer would dangle.
    if (!platform::StartDetached(platform::CommandFor(windows + QStringLiteral("\\notepad.exe"), {HostsFile()}),
                                 unable))
        unable();
}

void Tfrm_options::fillPrefixes()
{
    const platform::RegistryLocation loc = owner_.PrefixInUse();
    const platform::launchers::PrefixSearch found = owner_.FindPrefixes();
    // A file the search could not read costs its own entries: nothing modal.
    const QSignalBlocker quiet(lst_prefixes);
    lst_prefixes->clear();
    for (const platform::launchers::FoundPrefix& p : found.prefixes) {
        auto* item = new QListWidgetItem(QStringLiteral("%1: %2%3")
                                             .arg(platform::launchers::launcherName(p.launcher), p.name,
                                                  p.hasGames ? QStringLiteral(" (games)") : QString()),
                                         lst_prefixes);
        item->setToolTip(p.folder);
        item->setData(kFolderRole, p.folder);
        item->setData(kWineRole, p.wine);
        item->setData(kMissingRole, p.wineMissing);
    }
    if (!loc.prefix.isEmpty()) {
        selectPrefix(loc.prefix, loc.wine);
        return;
    }
    // Our own file: an entry of its own, so that the list always shows what
    // is in use and OK switches only to what the player picked.
    auto* own = new QListWidgetItem(QStringLiteral("None: Ferrolan's own registry file"));
    own->setToolTip(loc.machineFile);
    lst_prefixes->insertItem(0, own);
    lst_prefixes->setCurrentItem(own);
    ed_wine->clear();
}

// Makes the entry for `folder` current, adding one at the top when the list has none, so that a
// folder chosen by hand can be selected like a found one. The list owns the new item after
// insertItem.
void Tfrm_options::selectPrefix(const QString& folder, const QString& wine)
{
    QListWidgetItem* chosen = nullptr;
    for (int i = 0; i < lst_prefixes->count() && !chosen; ++i)
        if (platform::sameFolder(lst_prefixes->item(i)->data(kFolderRole).toString(), folder))
            chosen = lst_prefixes->item(i);
    if (!chosen) {
        chosen = new QListWidgetItem(QStringLiteral("Folder: %1").arg(platform::shortFolder(folder)));
        chosen->setToolTip(folder);
        chosen->setData(kFolderRole, folder);
        chosen->setData(kWineRole, wine);
        lst_prefixes->insertItem(0, chosen);
    } else if (!wine.isEmpty()) {
        // A given program replaces the one the search found, while an empty one leaves it.
        // Browsing to a prefix already in the list passes an empty text and so keeps its program.
        chosen->setData(kWineRole, wine);
    }
    {
        // Keeps the handler from running twice, since it is called below in any case: the signal
        // alone would not come when the item was already current. On leaving the block the blocker
        // restores the earlier state, so signals stay blocked when fillPrefixes is the caller.
        const QSignalBlocker quiet(lst_prefixes);
        lst_prefixes->setCurrentItem(chosen);
    }
    lst_prefixesClick();
}

void Tfrm_options::lst_prefixesClick()
{
    const QListWidgetItem* item = lst_prefixes->currentItem();
    if (!item)
        return;
    ed_wine->setText(item->data(kWineRole).toString());
    // A build the launcher names but this machine lacks: said, and nothing
    // made up in its place.
    const QString missing = item->data(kMissingRole).toString();
    ed_wine->setPlaceholderText(missing.isEmpty() ? QStringLiteral("wine")
                                                  : QStringLiteral("not found: %1").arg(missing));
}

void Tfrm_options::btn_brwse4Click()
{
    const QListWidgetItem* item = lst_prefixes->currentItem();
    const auto chosen = platform::RunFolderDialog(this, QStringLiteral("Wine prefix"),
                                                  item ? item->data(kFolderRole).toString() : platform::userHomeDir());
    if (!chosen)
        return;
    // Cleaned first, so that a trailing slash or a ".." does not end up in the entry's caption,
    // its tool tip or the stored folder.
    const QString folder = QDir::cleanPath(*chosen);
    if (!QFileInfo(folder + QStringLiteral("/system.reg")).isFile()) {
        platform::ShowError(this,
                            folder
                                + QStringLiteral(" holds no system.reg: it is no Wine prefix. Choose the folder "
                                                 "that holds system.reg (the one above drive_c), or make a "
                                                 "prefix there with \"WINEPREFIX=")
                                + folder + QStringLiteral(" wineboot\"."));
        return;
    }
    selectPrefix(folder, QString());
}

void Tfrm_options::applyPrefixChoice()
{
    const QListWidgetItem* item = lst_prefixes->currentItem();
    if (!item)
        return;
    const QString folder = item->data(kFolderRole).toString();
    if (!folder.isEmpty())
        owner_.UsePrefix(folder, ed_wine->text().trimmed());
}

// Brings the player to the Prefix tab with the reason. The tab and the focus are set before the
// error is shown, so the list is ready to use once the box is closed.
void Tfrm_options::ShowPrefixChoice(const QString& error)
{
    PageControl1->setCurrentWidget(TabSheet4);
    platform::ShowInFront(this);
    lst_prefixes->setFocus();
    platform::ShowError(this, error);
}

void Tfrm_options::keyPressEvent(QKeyEvent* event)
{
    // Keys that PressDialogKey does not take for OK or Cancel go on to the normal handling.
    if (!platform::PressDialogKey(event, this, btn_OK, btn_cancel))
        QWidget::keyPressEvent(event);
}

void Tfrm_options::closeEvent(QCloseEvent* event)
{
    // Only OK and Cancel close this window, but it never holds the program's end.
    const auto* app = platform::Application();
    // A refused close leaves the window open. Without an application object the close is refused
    // as well.
    event->setAccepted(app && app->Terminating());
}
