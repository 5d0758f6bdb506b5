// The About window as a user meets it: its title, its links (opened through
// the test hook, never by a real program), its keys, and where it reappears.
#include "platform/app/Application.h"
#include "platform/app/Canvas.h"
#include "platform/app/LinkOpener.h"
#include "ui/AboutWindow.h"
#include "ui/Label.h"

#include <QFile>
#include <QFontInfo>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QtEndian>

using namespace platform;

namespace {

// Links opened while a test runs, with the link's colour at that moment.
struct OpenedLinks {
    OpenedLinks(TLabel* watched)
    {
        SetLinkOpenerHook([this, watched](const QString& link) {
            links << link;
            colours << watched->FontColor();
        });
    }
    ~OpenedLinks() { SetLinkOpenerHook({}); }
    QStringList links;
    QList<QColor> colours;
};

bool showActive(QWidget* w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

} // namespace

class TestAboutWindow : public QObject {
    Q_OBJECT
private slots:
    void titleSuffixOnceAcrossShowings()
    {
        Tfrm_about frm_about;
        for (int showing = 0; showing < 2; ++showing) {
            QVERIFY(showActive(&frm_about));
            QCOMPARE(frm_about.Label1->Caption(), QStringLiteral("Ferrolan v1.06"));
            QCOMPARE(frm_about.Label9->Caption(), QStringLiteral("Ferrolan v1.06"));
            frm_about.btn_OK->click();
            QVERIFY(!frm_about.isVisible());
        }
    }

    void windowAsDesigned()
    {
        Tfrm_about frm_about;
        QCOMPARE(frm_about.windowTitle(), QStringLiteral("About..."));
        QCOMPARE(frm_about.size(), QSize(345, 137));
        const Qt::WindowFlags f = frm_about.windowFlags();
        QCOMPARE(f & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(f & Qt::WindowStaysOnTopHint);
        // Nothing to minimize or maximize it (a window manager keeps its close
        // button whatever it is told; the window refuses that close).
        QVERIFY(!(f & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(frm_about.Label1->FontColor(), clYellow);
        QVERIFY(!frm_about.Label1->autoFillBackground()); // the shadow shows through
        QCOMPARE(frm_about.Label9->FontColor(), clOlive);
        QVERIFY(frm_about.Label9->autoFillBackground());
        // Each name one line under the last, from the heading's line down.
        const QList<TLabel*> credits{frm_about.Label11, frm_about.Label12, frm_about.Label10,
                                     frm_about.Label4, frm_about.Label13};
        for (int i = 0; i < credits.size(); ++i)
            QCOMPARE(credits[i]->geometry().topLeft(), QPoint(244, 28 + 16 * i));
    }

    // A right-justified label keeps its right edge whatever its text's width.
    void rightJustifiedLabels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("right");
        QTest::newRow("e-mail") << "Label5" << 157;
        QTest::newRow("homepage line") << "Label6" << 211;
        QTest::newRow("homepage") << "Label7" << 241;
        QTest::newRow("credits heading") << "Label8" << 237;
    }

    void rightJustifiedLabels()
    {
        QFETCH(QString, name);
        QFETCH(int, right);
        Tfrm_about frm_about;
        auto* label = frm_about.findChild<TLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->x() + label->width(), right);
        QCOMPARE(label->width(), label->fontMetrics().horizontalAdvance(label->Caption()));
        label->SetCaption(label->Caption() + QStringLiteral("wider"));
        QCOMPARE(label->x() + label->width(), right);
    }

    // With the face that stands in for the design font (the package depends
    // on it), every label stays inside the window; the homepage line is a
    // pixel too wide at 11 pixels and gives that pixel of its font.
    void labelsStayInsideTheWindow()
    {
        Tfrm_about frm_about;
        QCOMPARE(QFontInfo(frm_about.Label6->font()).family(), QStringLiteral("Liberation Sans"));
        for (const TLabel* label : frm_about.findChildren<TLabel*>()) {
            QVERIFY2(frm_about.rect().adjusted(2, 0, -2, 0).contains(label->geometry()),
                     qPrintable(label->objectName()));
            QVERIFY2(label->font().pixelSize() >= 10, qPrintable(label->objectName()));
        }
        QCOMPARE(frm_about.Label6->font().pixelSize(), 10);
        QCOMPARE(frm_about.Label3->font().pixelSize(), 11);
    }

    // The picture as it is stored: a bitmap of the format the window was
    // designed with, drawn transparent by its bottom-left colour.
    void titlePicture()
    {
        QFile f(QStringLiteral(":/ui/AboutTitle.bmp"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bmp = f.readAll();
        QCOMPARE(bmp.size(), 13634);
        QCOMPARE(bmp.left(2), QByteArray("BM"));
        auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bmp.constData() + at); };
        auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bmp.constData() + at); };
        QCOMPARE(u32(18), 129u);
        QCOMPARE(u32(22), 35u); // positive: stored bottom-up
        QCOMPARE(u16(28), 24u);
        QCOMPARE(u32(30), 0u); // uncompressed
        QCOMPARE(u32(38), 2834u);
        QCOMPARE(u32(42), 2834u);
        QCOMPARE(u32(46), 0u); // no colour table

        Tfrm_about frm_about;
        QCOMPARE(frm_about.Image1->geometry(), QRect(8, 8, 129, 35));
        const QImage shown = frm_about.Image1->pixmap().toImage();
        QCOMPARE(qAlpha(shown.pixel(0, 34)), 0);
        QCOMPARE(qAlpha(shown.pixel(60, 14)), 255);
    }

    void linksOpenWithALeftClick_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("link");
        QTest::newRow("e-mail") << "Label5" << QStringLiteral("mailto:" FERROLAN_CONTACT_EMAIL "?subject=BNet Ferrolan");
        QTest::newRow("homepage") << "Label7" << QStringLiteral(FERROLAN_HOMEPAGE);
    }

    void linksOpenWithALeftClick()
    {
        QFETCH(QString, name);
        QFETCH(QString, link);
        Tfrm_about frm_about;
        QVERIFY(showActive(&frm_about));
        auto* label = frm_about.findChild<TLabel*>(name);
        OpenedLinks opened(label);
        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(label->FontColor(), clYellow);
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(opened.links, QStringList{link});
        QCOMPARE(opened.colours, QList<QColor>{clYellow}); // opened before the release recolours it
        QCOMPARE(label->FontColor(), clBlue);
    }

    void pressesThatOpenNothing_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::newRow("right click") << int(Qt::RightButton) << QPoint(5, 5);
        QTest::newRow("middle click") << int(Qt::MiddleButton) << QPoint(5, 5);
        QTest::newRow("left, released off the link") << int(Qt::LeftButton) << QPoint(5, -20);
    }

    void pressesThatOpenNothing()
    {
        QFETCH(int, button);
        QFETCH(QPoint, releaseAt);
        Tfrm_about frm_about;
        QVERIFY(showActive(&frm_about));
        for (TLabel* label : {frm_about.Label5, frm_about.Label7}) {
            OpenedLinks opened(label);
            QTest::mousePress(label, Qt::MouseButton(button), {}, QPoint(5, 5));
            QCOMPARE(label->FontColor(), clYellow);
            QTest::mouseMove(label, releaseAt);
            QTest::mouseRelease(label, Qt::MouseButton(button), {}, releaseAt);
            QCOMPARE(label->FontColor(), clBlue);
            QVERIFY(opened.links.isEmpty());
        }
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("hides");
        QTest::newRow("Enter presses OK") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter presses OK") << int(Qt::Key_Enter) << true;
        QTest::newRow("Escape does nothing") << int(Qt::Key_Escape) << false;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(bool, hides);
        Tfrm_about frm_about;
        QVERIFY(showActive(&frm_about));
        QTest::keyClick(&frm_about, Qt::Key(key));
        QCOMPARE(!frm_about.isVisible(), hides);
        frm_about.close(); // only OK closes it
        QCOMPARE(!frm_about.isVisible(), hides);
    }

    void centredOnceThenWhereItWasMoved()
    {
        Tfrm_about frm_about;
        QVERIFY(showActive(&frm_about));
        const QPoint centre = frm_about.screen()->availableGeometry().center();
        // Centred within the width of the window manager's frame.
        QVERIFY((frm_about.geometry().center() - centre).manhattanLength() <= 4);
        frm_about.move(40, 50);
        QTest::keyClick(&frm_about, Qt::Key_Return);
        QVERIFY(!frm_about.isVisible());
        QVERIFY(showActive(&frm_about));
        QCOMPARE(frm_about.pos(), QPoint(40, 50));
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    app.Initialize();
    TestAboutWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_aboutwindow.moc"
