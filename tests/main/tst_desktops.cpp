// The window as screen readers and dark desktops meet it: the accessible
// name and role of every control, the table's headers, the About window's
// links and credits in reading order, and every text readable under a dark
// colour scheme that the desktop's theme (qt6ct) applies.
#include "tests/common/MainWindowFixture.h"

#include "main/ServerGridView.h"
#include "table/ServerGridModel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// Relative luminance, from 0 for black to 1 for white. Each channel is first turned from its sRGB
// value into linear light, since the weights hold for light and not for stored values. The weights
// add up to 1, with green counting most.
double luminance(const QColor& c)
{
    const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter. White and black
// give 1.05 / 0.05 = 21, and two equal colours give 1.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour a widget's text is drawn on: its own face if it fills it, else
// that of the nearest ancestor that does.
QColor backgroundOf(const QWidget* w)
{
    // A line edit draws its text on the Base colour, not on the colour of the widget around it.
    if (qobject_cast<const QLineEdit*>(w))
        return w->palette().color(QPalette::Base);
    // A check box is a QAbstractButton too, but its caption stands on whatever lies behind it, so
    // it is left to the walk through the ancestors.
    if (qobject_cast<const QAbstractButton*>(w) && !qobject_cast<const QCheckBox*>(w))
        return w->palette().color(QPalette::Button);
    // The walk starts at the widget itself and ends at its window at the latest, which counts as a
    // background even without autoFillBackground.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (p->autoFillBackground() || p->isWindow())
            return p->palette().color(p->backgroundRole());
    // A widget without a parent is a window, so this point is reached only when `w` is null.
    return {};
}

// The cases must stay the same as in backgroundOf. If one function treated a kind of widget
// differently, the contrast would be worked out from two colours that are never drawn together.
QColor textOf(const QWidget* w)
{
    if (qobject_cast<const QLineEdit*>(w))
        return w->palette().color(QPalette::Text);
    if (qobject_cast<const QAbstractButton*>(w) && !qobject_cast<const QCheckBox*>(w))
        return w->palette().color(QPalette::ButtonText);
    return w->palette().color(w->foregroundRole());
}

// A label with empty text, such as one that shows a picture, has nothing to read and is left out.
// Buttons, line edits, group boxes and tab bars count whatever they hold.
bool hasText(const QWidget* w)
{
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return !l->text().isEmpty();
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QGroupBox*>(w) || qobject_cast<const QTabBar*>(w);
}

// Every visible text of `window` that reads below 4.5:1, with its colours.
QStringList unreadable(const QWidget* window)
{
    QStringList bad;
    // The search goes through children at every depth but leaves out the window itself. Hidden
    // widgets are passed over, and that includes the pages of tabs not in front, so a caller has
    // to bring a page forward before its texts are checked.
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !hasText(w))
            continue;
        const QColor fg = textOf(w), bg = backgroundOf(w);
        if (contrast(fg, bg) < 4.5)
            bad << QStringLiteral("%1 (%2 on %3: %4)")
                       .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                      : w->objectName(),
                            fg.name(), bg.name())
                       .arg(contrast(fg, bg), 0, 'f', 2);
    }
    return bad;
}

// A fixture must have been started, because the window pointers are null until then. Any window
// name other than "main" and "prefs" means the About window. The result is null when no child has
// that object name, and Qt keeps ownership of the interface.
QAccessibleInterface* accessibleOf(const char* window, const char* name)
{
    QWidget* top = QString::fromLatin1(window) == QLatin1String("main") ? static_cast<QWidget*>(Form1)
        : QString::fromLatin1(window) == QLatin1String("prefs")         ? static_cast<QWidget*>(frm_options)
                                                                        : static_cast<QWidget*>(frm_about);
    QWidget* w = top->findChild<QWidget*>(QString::fromLatin1(name));
    return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
}

} // namespace

// Each test builds its own MainWindowFixture, so focus, the open editor and the chosen tab do not
// carry over to the next one. What the tests share is the theme's colour and style, recorded once
// in main.
class TestDesktops : public QObject {
    Q_OBJECT
private slots:
    void accessibleNames_data()
    {
        QTest::addColumn<QByteArray>("window");
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        // The row is named after window and control, for example "main btn_exit", which tells at
        // once which control failed. The role is kept as an int to fit its column.
        const auto row = [](const char* w, const char* c, QAccessible::Role r, const char* n) {
            QTest::addRow("%s %s", w, c) << QByteArray(w) << QByteArray(c) << int(r) << QString::fromUtf8(n);
        };
        row("main", "sg_servers", QAccessible::Table, "Battle.Net servers");
        row("main", "btn_optimize", QAccessible::Button, "Optimize");
        row("main", "btn_options", QAccessible::Button, "Preferences...");
        row("main", "btn_about", QAccessible::Button, "About");
        row("main", "btn_exit", QAccessible::Button, "Exit");
        row("prefs", "TrackBar1", QAccessible::Slider, "Ping timeout in milliseconds");
        row("prefs", "TrackBar2", QAccessible::Slider, "Pings per server");
        row("prefs", "ed_scpath", QAccessible::EditableText, "Starcraft path");
        row("prefs", "ed_diablopath", QAccessible::EditableText, "Diablo path");
        row("prefs", "ed_war2path", QAccessible::EditableText, "Warcraft II bne path");
        // The browse buttons do the same job for different fields, so each name says what it
        // browses for. A name they shared would leave a listener unable to tell them apart.
        row("prefs", "btn_brwse1", QAccessible::Button, "Browse for Starcraft");
        row("prefs", "btn_brwse2", QAccessible::Button, "Browse for Diablo");
        row("prefs", "btn_brwse3", QAccessible::Button, "Browse for Warcraft II bne");
        row("prefs", "lst_prefixes", QAccessible::List, "Prefixes found");
        row("prefs", "btn_brwse4", QAccessible::Button, "Browse for a prefix folder");
        row("prefs", "ed_wine", QAccessible::EditableText, "Wine program");
        row("prefs", "chk_deltimeout", QAccessible::CheckBox, "Remove never responding servers");
        row("prefs", "btn_OK", QAccessible::Button, "OK");
        row("prefs", "btn_cancel", QAccessible::Button, "Cancel");
        row("about", "Image1", QAccessible::Graphic, "Ferrolan title picture");
        row("about", "Label5", QAccessible::Link, FERROLAN_CONTACT_EMAIL);
        row("about", "Label7", QAccessible::Link, FERROLAN_HOMEPAGE);
        row("about", "btn_OK", QAccessible::Button, "OK");
    }

    void accessibleNames()
    {
        QFETCH(QByteArray, window);
        QFETCH(QByteArray, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        MainWindowFixture fixture;
        fixture.start();
        QAccessibleInterface* a = accessibleOf(window.constData(), control.constData());
        // A misspelt or renamed control gives null here and fails, instead of crashing on the next
        // line.
        QVERIFY(a);
        QCOMPARE(int(a->role()), role);
        QCOMPARE(a->text(QAccessible::Name), name);
    }

    void tableHeaders()
    {
        MainWindowFixture fixture;
        fixture.start();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Form1->sg_servers);
        QVERIFY(a && a->tableInterface());
        QCOMPARE(a->tableInterface()->columnDescription(0), Form1->Grid->Cell(0, 0));
        // Two empty strings would be equal and pass the comparison above, so the header must also
        // hold some text.
        QVERIFY(!a->tableInterface()->columnDescription(0).isEmpty());
    }

    // The press action is looked for but not carried out, so the test does not open the link.
    void linkFollowsByAction()
    {
        MainWindowFixture fixture;
        fixture.start();
        QAccessibleInterface* a = accessibleOf("about", "Label7");
        QVERIFY(a && a->actionInterface());
        QVERIFY(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }

    // A screen reader reads the children in order: the credits as shown.
    void creditsInReadingOrder()
    {
        MainWindowFixture fixture;
        fixture.start();
        QAccessibleInterface* about = QAccessible::queryAccessibleInterface(frm_about);
        QStringList read;
        const QStringList credits{QStringLiteral("Droband"), QStringLiteral("Mirelle"), QStringLiteral("Kessa"),
                                  QStringLiteral("Tobrin Hale"), QStringLiteral("Wenlock")};
        // Children with other names are skipped and the rest are kept in child order. A credit
        // that is missing, repeated or out of place makes the two lists differ.
        for (int i = 0; i < about->childCount(); ++i)
            if (credits.contains(about->child(i)->text(QAccessible::Name)))
                read << about->child(i)->text(QAccessible::Name);
        QCOMPARE(read, credits);
    }

    // The button with the keyboard looks other than without it, and other
    // than the default button that has not.
    void focusShowsOnAButton()
    {
        MainWindowFixture fixture;
        fixture.start();
        // Focus is parked on a third button first, so that neither of the two pictures taken next
        // shows a focused button.
        Form1->btn_exit->setFocus();
        const QImage without = Form1->btn_about->grab().toImage();
        const QImage defaultButton = Form1->btn_optimize->grab().toImage();
        Form1->btn_about->setFocus();
        // A widget has the focus only while its window is active. Without this check, a window
        // that lost activation would look like a button that does not show its focus.
        QVERIFY(Form1->btn_about->hasFocus());
        const QImage with = Form1->btn_about->grab().toImage();
        QVERIFY(with != without);
        // The default button may be drawn differently from the others even without the keyboard,
        // so it is compared with itself, before and after it gets the focus.
        Form1->btn_optimize->setFocus();
        const QImage defaultWith = Form1->btn_optimize->grab().toImage();
        QVERIFY(defaultWith != defaultButton);
    }

    void readableUnderDarkScheme_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("main window") << QStringLiteral("main");
        QTest::newRow("cell editor") << QStringLiteral("editor");
        // One row for each tab, because only the page in front is visible and so checked. The
        // digit at the end of "prefs0" to "prefs3" is the tab's index.
        for (int tab = 0; tab < 4; ++tab)
            QTest::addRow("preferences tab %d", tab) << QStringLiteral("prefs%1").arg(tab);
    }

    void readableUnderDarkScheme()
    {
        QFETCH(QString, what);
        // The theme's own colours are dark: the test means nothing without them.
        QVERIFY2(luminance(themeWindow) < 0.1, "qt6ct's dark scheme was not applied");
        MainWindowFixture fixture;
        fixture.start();
        // The cell editor is a child of the main window, so the "editor" row is checked through
        // Form1 as well. Only the preferences rows change the window.
        QWidget* window = Form1;
        if (what == QLatin1String("editor")) {
            Form1->sg_servers->SetCurrentRow(1);
            Form1->sg_servers->setFocus();
            Form1->sg_servers->ShowEditor();
            QVERIFY(Form1->sg_servers->EditorOpen());
        } else if (what.startsWith(QLatin1String("prefs"))) {
            frm_options->show();
            QVERIFY(QTest::qWaitForWindowExposed(frm_options));
            // "prefs" is five characters long, so mid(5) leaves the digit: "prefs2" opens tab 2.
            frm_options->PageControl1->setCurrentIndex(what.mid(5).toInt());
            window = frm_options;
        }
        const QStringList bad = unreadable(window);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QStringLiteral("; "))));
        // If the editor had closed before the check, its text would have been passed over and the
        // row would pass without testing anything. Finding it still visible afterwards rules that
        // out.
        if (what == QLatin1String("editor")) {
            auto* editor = Form1->sg_servers->findChild<QLineEdit*>();
            QVERIFY(editor && editor->isVisible());
        }
    }

    // Each tab's caption is laid out whole inside its tab, and every tab
    // inside the window's fixed width, by the style that draws them: qt6ct's
    // own is a proxy over the style it names.
    void tabCaptionsFit_data()
    {
        QTest::addColumn<int>("tab");
        // These texts name the rows in the test's output. The caption that is measured comes from
        // the tab bar, so the order here has to follow the order of the tabs.
        const char* const captions[] = {"Ping options", "Servers options", "Games paths", "Prefix"};
        for (int tab = 0; tab < 4; ++tab)
            QTest::newRow(captions[tab]) << tab;
    }

    void tabCaptionsFit()
    {
        QFETCH(int, tab);
        QCOMPARE(themeStyle, QStringLiteral("qt6ct-style"));
        MainWindowFixture fixture;
        fixture.start();
        frm_options->show();
        QVERIFY(QTest::qWaitForWindowExposed(frm_options));
        const QTabBar* bar = frm_options->PageControl1->tabBar();
        // QTabBar fills such an option in a protected method, so the test sets up its own:
        // initFrom takes over the general state, and shape, rectangle and text are added for the
        // tab in question.
        QStyleOptionTab option;
        option.initFrom(bar);
        option.shape = bar->shape();
        option.rect = bar->tabRect(tab);
        option.text = bar->tabText(tab);
        // The style answers with the rectangle it leaves for the caption once its own margins are
        // taken off. That is narrower than the tab, so comparing the caption with the tab's width
        // would miss a cut-off text.
        const QRect text = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
        const int needed = bar->fontMetrics().horizontalAdvance(option.text);
        QVERIFY2(text.width() >= needed,
                 qPrintable(QStringLiteral("\"%1\" needs %2 pixels, has %3 of a %4-pixel tab")
                                .arg(option.text)
                                .arg(needed)
                                .arg(text.width())
                                .arg(option.rect.width())));
        // QRect's right() is the last column inside the rectangle, so equal edges still fit: a
        // rectangle from 0 with width 10 has its right at 9.
        QVERIFY(text.left() >= option.rect.left() && text.right() <= option.rect.right());
        QVERIFY(bar->rect().contains(option.rect));
        // The bar can be wider than the window that holds it, so the tab's right edge is also
        // measured in the window's coordinates, where the last column is the width minus one.
        QVERIFY(bar->mapTo(frm_options, option.rect.topRight()).x() < frm_options->width());
    }

public:
    // The window colour and the style of the theme itself, before the
    // program's own.
    static inline QColor themeWindow;
    // The name is read before Initialize runs, and tabCaptionsFit uses it to make sure that it
    // measures with the theme's style and not with a fallback.
    static inline QString themeStyle;
};

int main(int argc, char** argv)
{
    // qt6ct with its "darker" scheme, as a player's desktop sets it.
    QTemporaryDir config;
    // QFile does not create folders, so this one must exist before the file is opened for writing.
    QDir(config.path()).mkpath(QStringLiteral("qt6ct"));
    QFile conf(config.path() + QStringLiteral("/qt6ct/qt6ct.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return 1;
    conf.write("[Appearance]\ncustom_palette=true\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\n"
               "style=Fusion\n");
    // Closing writes out what is still buffered. The theme reads the file while the application
    // object is built, so it has to be complete by then.
    conf.close();
    // Both variables must be set before the application object exists, because Qt picks and loads
    // the platform theme while constructing it. The temporary folder lasts until main returns, so
    // it is there for the whole run.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORMTHEME", "qt6ct");
    platform::TApplication app(argc, argv);
    // Palette and style are recorded between construction and Initialize, while they are still
    // those of the theme. Read later, they could show the program's own choices, and the dark
    // scheme check would prove nothing.
    TestDesktops::themeWindow = QApplication::palette().color(QPalette::Window);
    TestDesktops::themeStyle = QApplication::style()->name();
    app.Initialize();
    TestDesktops test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_desktops.moc"
