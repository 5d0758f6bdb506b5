#include "main/MainWindow.h"

#include "table/ServerGridModel.h"
#include "main/ServerGridView.h"
#include "context/ServerListStore.h"
#include "table/ServerTable.h"
#include "platform/app/Application.h"
#include "platform/app/DialogKeys.h"
#include "platform/app/FormPosition.h"
#include "platform/app/MessageBox.h"
#include "platform/colours/Colours.h"
#include "platform/files/FileExists.h"
#include "prefs/GameDiscovery.h"
#include "prefs/PreferencesStore.h"
#include "prefs/PreferencesWindow.h"
#include "ui/AboutWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

namespace {
// The window as designed is the size it has when no size is stored.
constexpr int kDesignWidth = prefs::kWindowWidth.Default;
constexpr int kDesignHeight = prefs::kWindowHeight.Default;
constexpr int kPanelWidth = 104;
constexpr int kStatusHeight = 19;
constexpr int kPrefixPanelWidth = 240; // the most the status bar's prefix takes

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int y)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(8, y, 89, 17);
    b->setAutoDefault(false);
    return b;
}

QAction* makeItem(QMenu* menu, const char* name, const QString& caption)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

QMenu* makeSubmenu(QMenu* menu, const char* name, const QString& caption, QAction*& selected, const char* selectedName,
                   QAction*& entire, const char* entireName)
{
    QMenu* sub = menu->addMenu(caption);
    sub->setObjectName(QString::fromLatin1(name));
    sub->menuAction()->setObjectName(QString::fromLatin1(name));
    selected = makeItem(sub, selectedName, QStringLiteral("Using &selected server"));
    entire = makeItem(sub, entireName, QStringLiteral("Using &entire server list"));
    return sub;
}

} // namespace

TForm1::TForm1() : Grid(new TServerGridModel(this)), ServerListText(Grid->ListText()), ServerCount(Grid->ServerCount())
{
    setObjectName(QStringLiteral("Form1"));
    // Zero until the first load gives them their values; after a failed load
    // the Preferences window's track bars bring them to their lower bounds.
    TimeOut = 0;
    PingsToPerform = 0;
    // Two blanks before "by": the caption stands exactly as the window was
    // designed, while the application title (kApplicationTitle) has one.
    setWindowTitle(QStringLiteral("Battle.Net Ferrolan  by Orvun / Tarnwick"));
    setFont(platform::DesignFont());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, platform::clBtnFace);
    setPalette(pal);

    Grid->setObjectName(QStringLiteral("Grid"));
    sg_servers = new TServerGridView(this);
    sg_servers->setObjectName(QStringLiteral("sg_servers"));
    sg_servers->SetGrid(Grid);
    sg_servers->setToolTip(QStringLiteral("Click to edit, right-click to add/remove"));
    sg_servers->setContextMenuPolicy(Qt::CustomContextMenu);
    sg_servers->setAccessibleName(QStringLiteral("Battle.Net servers"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(QStringLiteral("Servers not sorted"));
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanel0, 1);
    RunProgress = new QProgressBar;
    RunProgress->setObjectName(QStringLiteral("RunProgress"));
    RunProgress->setFixedWidth(120);
    RunProgress->setMaximumHeight(14);
    RunProgress->setFormat(QStringLiteral("%v / %m"));
    RunProgress->hide();
    StatusBar1->addPermanentWidget(RunProgress);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    btn_optimize = makeButton(Panel1, "btn_optimize", QStringLiteral("&Optimize"), 8);
    btn_options = makeButton(Panel1, "btn_options", QStringLiteral("&Preferences..."), 32);
    btn_about = makeButton(Panel1, "btn_about", QStringLiteral("&About"), 120);
    btn_exit = makeButton(Panel1, "btn_exit", QStringLiteral("E&xit"), 140);
    btn_optimize->setDefault(true);
    setTabOrder(btn_optimize, btn_options);
    setTabOrder(btn_options, btn_about);
    setTabOrder(btn_about, btn_exit);
    // The table is no tab stop: Alt+S takes the keyboard to it.
    auto* toTable = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_S), this);
    connect(toTable, &QShortcut::activated, this, [this] {
        sg_servers->setFocus(Qt::ShortcutFocusReason);
        if (!sg_servers->currentIndex().isValid())
            sg_servers->SetCurrentRow(1);
    });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Addserver1 = makeItem(PopupMenu1, "Addserver1", QStringLiteral("&Add server"));
    Removeserver1 = makeItem(PopupMenu1, "Removeserver1", QStringLiteral("&Remove server"));
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    LaunchStarcraftusingthisserver1 = makeSubmenu(
        PopupMenu1, "LaunchStarcraftusingthisserver1", QStringLiteral("Run &Starcraft..."), Usingselectedserver1,
        "Usingselectedserver1", Usingentireserverlist1, "Usingentireserverlist1");
    RunDiablousingthisserver1 = makeSubmenu(PopupMenu1, "RunDiablousingthisserver1", QStringLiteral("Run &Diablo..."),
                                            Usingselectedserver2, "Usingselectedserver2", Usingentireserverlist2,
                                            "Usingentireserverlist2");
    RunWarcraftIIbne1 = makeSubmenu(PopupMenu1, "RunWarcraftIIbne1", QStringLiteral("Run &Warcraft II bne"),
                                    Usingselectedserver3, "Usingselectedserver3", Usingentireserverlist3,
                                    "Usingentireserverlist3");

    using platform::Guarded;
    connect(btn_optimize, &QPushButton::clicked, this, Guarded([this] { btn_optimizeClick(); }));
    connect(btn_options, &QPushButton::clicked, this, Guarded([this] { btn_optionsClick(); }));
    connect(btn_about, &QPushButton::clicked, this, Guarded([this] { btn_aboutClick(); }));
    connect(btn_exit, &QPushButton::clicked, this, Guarded([this] { btn_exitClick(); }));
    connect(Addserver1, &QAction::triggered, this, Guarded([this] { Addserver1Click(); }));
    connect(Removeserver1, &QAction::triggered, this, Guarded([this] { Removeserver1Click(); }));
    connect(Usingselectedserver1, &QAction::triggered, this, Guarded([this] { Usingselectedserver1Click(); }));
    connect(Usingentireserverlist1, &QAction::triggered, this, Guarded([this] { Usingentireserverlist1Click(); }));
    connect(Usingselectedserver2, &QAction::triggered, this, Guarded([this] { Usingselectedserver2Click(); }));
    connect(Usingentireserverlist2, &QAction::triggered, this, Guarded([this] { Usingentireserverlist2Click(); }));
    connect(Usingselectedserver3, &QAction::triggered, this, Guarded([this] { Usingselectedserver3Click(); }));
    connect(Usingentireserverlist3, &QAction::triggered, this, Guarded([this] { Usingentireserverlist3Click(); }));
    connect(Grid, &TServerGridModel::CellEdited, this,
            Guarded([this](int col, int row) { sg_serversSetEditText(col, row); }));
    connect(sg_servers, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(sg_servers->viewport()->mapToGlobal(pos)); });
    sg_servers->OnMouseDown = [this](Qt::MouseButton b, int x, int y) { sg_serversMouseDown(b, x, y); };
    sg_servers->OnSelectCell = [this](int c, int r, bool& can) { sg_serversSelectCell(c, r, can); };

    // The prefix in use runs with its launcher's Wine where nothing else names one.
    context_.SettlePrefix();
    RegistryPanel = new QLabel;
    RegistryPanel->setObjectName(QStringLiteral("RegistryPanel"));
    StatusBar1->addPermanentWidget(RegistryPanel);
    showPrefix();

    setMinimumSize(kDesignWidth, kDesignHeight);
    resize(kDesignWidth, kDesignHeight);
    layoutControls();
}

TForm1::~TForm1()
{
    // The table outlives this object's fields while QWidget tears it down, and
    // an open cell editor still reports its text then: nothing may reach us.
    disconnect(Grid, nullptr, this, nullptr);
}

void TForm1::SetSecondaryWindows(Tfrm_about* about, Tfrm_options* options)
{
    frm_about = about;
    frm_options = options;
}

// The window draws its own frame and caption, so its size is the outer one.
int TForm1::Width() const { return width(); }
int TForm1::Height() const { return height(); }

void TForm1::SetWidth(int w)
{
    resize(std::clamp(w, minimumWidth(), maximumWidth()), height());
    layoutControls();
}

void TForm1::SetHeight(int h)
{
    resize(width(), std::clamp(h, minimumHeight(), maximumHeight()));
    layoutControls();
}

void TForm1::LockWidth(int w)
{
    const int outer = std::max(1, w);
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    resize(outer, height());
    setMinimumWidth(outer);
    setMaximumWidth(outer);
    layoutControls();
}

void TForm1::layoutControls()
{
    // Inside the frame and caption.
    const QRect c = contentsRect();
    const int cw = c.width();
    const int ch = c.height();
    StatusBar1->setGeometry(c.left(), c.top() + ch - kStatusHeight, cw, kStatusHeight);
    Panel1->setGeometry(c.left() + cw - kPanelWidth, c.top(), kPanelWidth, ch - kStatusHeight);
    sg_servers->setGeometry(c.left(), c.top(), cw - kPanelWidth, ch - kStatusHeight);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_ || event->spontaneous())
        return;
    shown_ = true;
    // The prefix the player chose has gone: he chooses again, with nothing
    // read or stored meanwhile, rather than the program taking another.
    if (const std::optional<QString> gone = context_.RememberedPrefixGone()) {
        QTimer::singleShot(0, this, [this, error = *gone] { frm_options->ShowPrefixChoice(error); });
        return;
    }
    platform::Guard([this] { FormShow(); }, this);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!closed_) {
        closed_ = true;
        if (run_)
            run_->StopStarting();
        platform::Guard([this] { FormClose(); }, this);
    }
    event->accept();
    if (auto* app = platform::Application())
        app->Terminate();
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    if (!platform::PressDialogKey(event, this, btn_optimize, btn_exit))
        QWidget::keyPressEvent(event);
}

void TForm1::FormShow()
{
    // One operation: while a wineserver runs, one Wine program reads every
    // key below, instead of one per value, and the keys the opens create (on
    // a first run, ours and the games' path) are made by one more at its end.
    context::Operation registry(context::Reads::Window);
    // The games' own paths, shown as far as they could be read; the load then
    // replaces those stored.
    {
        const auto showPaths = qScopeGuard([this] { frm_options->ShowLoadedSettings(prefs::DiscoveredPaths()); });
        prefs::DiscoverPaths(*this);
    }
    prefs::UpdatePresent(*this);
    setGameMenus();
    LoadOptions();
    Grid->SetListText(GetServerList());
    // A game started with one server did not come back to put the whole list
    // back (a crash, a kill, a power cut).
    const context::Context::AfterGame after = context_.SettleGameBackup();
    if (!after.error.isEmpty())
        platform::ShowError(this,
                            QStringLiteral("The server list kept during a game could not be read and has been "
                                           "removed: ")
                                + after.error);
    QString told;
    if (after.outcome == context::Context::AfterGame::Restored) {
        Grid->SetListText(after.list);
        told = QStringLiteral("Server list restored after a game");
    } else if (after.outcome == context::Context::AfterGame::ChangedDuringGame) {
        told = QStringLiteral("Server list changed during a game: kept as it is");
    }
    RefreshList();
    if (!told.isEmpty())
        StatusPanel0->setText(told);
    registry.Finish();
}

void TForm1::FormClose() { storeWhatWasRead(); }

void TForm1::storeWhatWasRead()
{
    context_.StoreWhatWasRead(ServerListText, currentOptions(), [this](const QString& newer, const QString& mine) {
        return platform::AskQuestion(
                   this, QStringLiteral("Server list"),
                   QStringLiteral("Another program has stored a new server list since this window read it.\n\n"
                                  "The list stored now begins with: %1\n"
                                  "The list in this window begins with: %2\n\n"
                                  "Which list do you keep?")
                       .arg(newer.section(u';', 0, 0), mine.section(u';', 0, 0)),
                   {QStringLiteral("Keep the stored list"), QStringLiteral("Keep this window's list")})
            != 0;
    });
}

void TForm1::showPrefix()
{
    const platform::RegistryLocation registry = context_.Prefix();
    StatusBar1->setToolTip(QStringLiteral("Registry: %1").arg(registry.describe()));
    // Which prefix the games read from, where the player looks; the full
    // path and the file in use in the tooltip. Without a prefix the games
    // read nothing we store.
    if (registry.prefix.isEmpty()) {
        RegistryPanel->setText(QStringLiteral("No Wine prefix: own registry file"));
        RegistryPanel->setToolTip(registry.machineFile);
        return;
    }
    // A deep folder (Steam's compatdata/<id>/pfx) is cut in its middle: the
    // panel leaves room for the run's status.
    const QString text = QStringLiteral("Prefix: %1%2")
                             .arg(platform::shortFolder(registry.prefix),
                                  registry.refusal.isEmpty() ? QString() : QStringLiteral(" (not found)"));
    RegistryPanel->setText(RegistryPanel->fontMetrics().elidedText(text, Qt::ElideMiddle, kPrefixPanelWidth));
    RegistryPanel->setToolTip(registry.prefix);
}

void TForm1::UsePrefix(const QString& prefix, const QString& wine)
{
    // The same prefix with another Wine program: nothing to read again.
    if (!context_.IsOtherPrefix(prefix)) {
        context_.SetPrefixWine(wine);
        return;
    }
    // What was read from the prefix in use goes back there first, as at the
    // close; a store that fails switches nothing.
    storeWhatWasRead();
    context_.SwitchPrefix(prefix, wine);
    showPrefix();
    FormShow();
}

platform::RegistryLocation TForm1::PrefixInUse() const { return context_.Prefix(); }

platform::launchers::PrefixSearch TForm1::FindPrefixes() const { return context_.FindPrefixes(); }

void TForm1::btn_exitClick() { close(); }

void TForm1::btn_aboutClick() { platform::ShowInFront(frm_about); }

void TForm1::btn_optionsClick() { platform::ShowInFront(frm_options); }

void TForm1::MinimizeButtonClick() { platform::Application()->Minimize(); }

void TForm1::setGameMenus()
{
    LaunchStarcraftusingthisserver1->setEnabled(SCPresent);
    RunDiablousingthisserver1->setEnabled(DiabloPresent);
    RunWarcraftIIbne1->setEnabled(War2Present);
}

prefs::StoredOptions TForm1::currentOptions() const
{
    prefs::StoredOptions options;
    static_cast<prefs::OptimizerSettings&>(options) = *this;
    options.WindowHeight = Height();
    options.WindowWidth = Width();
    return options;
}

void TForm1::applyOptions(const prefs::StoredOptions& options)
{
    static_cast<prefs::OptimizerSettings&>(*this) = options;
    // A stored size comes from a file anyone may edit: no larger than the
    // screen can show, no smaller than the window was designed.
    const QSize room = screen() ? screen()->availableGeometry().size() : QSize(kDesignWidth, kDesignHeight);
    SetHeight(std::clamp(options.WindowHeight, kDesignHeight, std::max(kDesignHeight, room.height())));
    SetWidth(std::clamp(options.WindowWidth, kDesignWidth, std::max(kDesignWidth, room.width())));
}

void TForm1::LoadOptions()
{
    prefs::StoredOptions options = currentOptions();
    // A value that cannot be read ends the load there: what was read before
    // it is applied and known, the rest stays as it was, and the error is
    // reported.
    try {
        context_.LoadOptions(options);
    } catch (...) {
        applyOptions(options);
        throw;
    }
    applyOptions(options);
    setGameMenus();
    frm_options->ShowLoadedSettings();
}

void TForm1::SaveOptions()
{
    // Only what was read or set by the player: a value that could not be read
    // keeps whatever it holds.
    context_.SaveOptions(currentOptions());
}

void TForm1::RevertOptions()
{
    // Where the last save stored every value, Cancel reads them back; where
    // some could not be read, reading would fail again on them: the settings
    // go back to what was shown instead, and what the player set since is no
    // longer his to store.
    const std::optional<prefs::StoredOptions> saved = context_.RevertOptions();
    if (!saved) {
        LoadOptions();
        return;
    }
    applyOptions(*saved);
    setGameMenus();
    frm_options->ShowLoadedSettings();
}

void TForm1::SettingChanged(std::size_t setting) { context_.SettingChanged(setting); }

QString TForm1::GetSCPathExe() { return prefs::GetSCPathExe(); }
QString TForm1::GetDiabloPathExe() { return prefs::GetDiabloPathExe(); }
QString TForm1::GetWar2bnePathExe() { return prefs::GetWar2bnePathExe(); }

QString TForm1::GetServerList() { return context_.ReadList(); }

void TForm1::SetServerList(const QString& text)
{
    context_.StoreList(text);
    Grid->SetListText(text);
}

bool TForm1::refuseWithoutList(const QString& what)
{
    if (context_.ListKnown())
        return false;
    StatusPanel0->setText(QStringLiteral("The server list could not be read: %1").arg(what));
    return true;
}

QString TForm1::RestoreDefaultList() const { return serverlist::kRestoreDefaultList; }

std::optional<QString> TForm1::ResetListFrom(const QString& scriptPath, QString& refusal)
{
    const serverlist::TResetScript script = serverlist::ReadResetScript(scriptPath);
    refusal = script.refusal;
    if (script.outcome != serverlist::TResetScript::Read)
        return std::nullopt;
    return script.list;
}

QString TForm1::ListFromGrid() { return Grid->ListFromGrid(); }

void TForm1::RefreshList()
{
    const int pings = PingsToPerform;
    Grid->Rebuild(pings);
    sg_servers->setColumnWidth(0, servertable::kServerColumnWidth + servertable::kGridLine);
    // The table fills what Panel1 leaves, so the rest of the window is frame and panel.
    const int nonTable = Width() - sg_servers->width();
    LockWidth(servertable::WindowWidthFor(nonTable, pings));
}

void TForm1::sg_serversSelectCell(int col, int /*row*/, bool& canSelect) { canSelect = col == 0; }

void TForm1::sg_serversSetEditText(int /*col*/, int row)
{
    // In the table's design state (no list could be read) the row typed
    // into becomes the player's list.
    Grid->TakeRows(std::max(ServerCount, row));
    context_.PlayerMadeList();
}

void TForm1::sg_serversMouseDown(Qt::MouseButton button, int /*x*/, int y)
{
    if (button != Qt::RightButton)
        return;
    const int k = y / (servertable::kRowHeight + servertable::kGridLine);
    if (k == 0)
        return;
    const int r = sg_servers->TopRow() + k - 1;
    if (r >= 1 && r <= ServerCount)
        sg_servers->SetCurrentRow(r);
}

void TForm1::Addserver1Click()
{
    const int row = Grid->AddServer(QStringLiteral("Enter server address"));
    sg_servers->SetCurrentRow(row);
    sg_servers->setFocus();
    sg_servers->ShowEditor();
}

void TForm1::Removeserver1Click()
{
    if (Grid->RowCount() <= 2)
        return;
    Grid->RemoveServer(sg_servers->CurrentRow());
    context_.PlayerMadeList();
}
