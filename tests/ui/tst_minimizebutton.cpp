// The caption's minimize button: where it is, which look each mouse event
// leaves on the screen, when it clicks, and the application hook it chains.
#include "FormInput.h"
#include "platform/app/Application.h"
#include "platform/app/Canvas.h"
#include "ui/MinimizeButton.h"

#include <QLabel>
#include <QPainter>
#include <QTest>

using namespace platform;

namespace {

// A form on the button's base that counts its clicks, with a label in its
// client area.
class TButtonForm : public TMinimizeButtonForm {
public:
    TButtonForm()
    {
        client = new QLabel(QStringLiteral("client"), this);
        client->setGeometry(contentsRect());
    }
    void MinimizeButtonClick() override { ++clicks; }
    using TMinimizeButtonForm::ButtonRect;
    using TMinimizeButtonForm::Tracking;
    int clicks = 0;
    QLabel* client;
};

const QRect kGeometry(100, 100, 300, 150);
// On a window 300 wide at (100, 100): the button lies at 266..278 x 6..16.
const QPoint kOnButton(100 + 270, 100 + 10);
const QPoint kButtonTopLeft(100 + 266, 100 + 6);
const QPoint kRightOfButton(100 + 279, 100 + 10);
const QPoint kOnCaption(100 + 150, 100 + 12);
const QPoint kInClient(100 + 150, 100 + 80);
const QColor kUntouched(255, 0, 255);

// Covers the button's place with a colour no look has, so that what the next
// event draws there (or that it draws nothing) can be read back.
void markButton(TButtonForm& form)
{
    HDC dc = GetWindowDC(&form);
    PainterOf(dc)->fillRect(QRect(266, 6, 13, 11), kUntouched);
    ReleaseDC(&form, dc);
}

// The look at the button's place: the released face has its light edge at the
// top left and its glyph at (+4, +6); pressed, a dark edge and the glyph one
// pixel right and down.
QString lookAt(const TButtonForm& form, int left = 266, int top = 6)
{
    // The surface is in the screen's pixels: a point of the window is the
    // top-left screen pixel of its square.
    const QImage& s = form.WindowSurface();
    const qreal ratio = form.devicePixelRatioF();
    auto at = [&](int dx, int dy) { return QColor(s.pixel((QPointF(left + dx, top + dy) * ratio).toPoint())); };
    if (at(6, 4) == kUntouched)
        return QStringLiteral("none");
    const bool raised = at(0, 0) == clBtnHighlight && at(12, 10) == cl3DDkShadow;
    const bool sunken = at(0, 0) == cl3DDkShadow && at(12, 10) == clBtnHighlight;
    const bool glyphUp = at(4, 6) == clBtnText && at(8, 7) == clBtnText && at(9, 8) != clBtnText;
    const bool glyphDown = at(5, 7) == clBtnText && at(9, 8) == clBtnText && at(4, 6) != clBtnText;
    if (raised && glyphUp)
        return QStringLiteral("released");
    if (sunken && glyphDown)
        return QStringLiteral("pressed");
    return QStringLiteral("other");
}

enum class Step { Press, Move, Release, MoveOther, ReleaseOther, NcPaint, Activate, Retitle };

} // namespace

class TestMinimizeButton : public QObject {
    Q_OBJECT
private slots:
    void hitTest_data()
    {
        QTest::addColumn<QPoint>("screen");
        QTest::addColumn<int>("hit");
        QTest::newRow("inside the button") << kOnButton << HTBORDER;
        QTest::newRow("its left and top edges are inside") << kButtonTopLeft << HTBORDER;
        QTest::newRow("its last pixel") << QPoint(100 + 278, 100 + 16) << HTBORDER;
        QTest::newRow("its right edge is outside") << kRightOfButton << HTCAPTION;
        QTest::newRow("its bottom edge is outside") << QPoint(100 + 270, 100 + 17) << HTCAPTION;
        QTest::newRow("left of it") << QPoint(100 + 265, 100 + 10) << HTCAPTION;
        QTest::newRow("the close button") << QPoint(100 + 285, 100 + 10) << HTCLOSE;
        QTest::newRow("the frame above it") << QPoint(100 + 270, 100 + 2) << HTTOP;
        QTest::newRow("the client area") << kInClient << HTCLIENT;
    }

    void hitTest()
    {
        QFETCH(QPoint, screen);
        QFETCH(int, hit);
        TButtonForm form;
        QVERIFY(forminput::showAt(&form, kGeometry));
        QCOMPARE(form.Perform(WM_NCHITTEST, 0, PointToLParam(screen)), hit);
    }

    void nothingIsTheButtonBeforeTheFirstPainting()
    {
        TButtonForm form; // never shown, caption never set
        QCOMPARE(form.ButtonRect, TRect{});
        form.move(kGeometry.topLeft());
        for (int y = 0; y < 27; ++y)
            for (int x = 260; x < 285; ++x)
                QVERIFY(form.Perform(WM_NCHITTEST, 0, PointToLParam(QPoint(100 + x, 100 + y))) != HTBORDER);
    }

    // One event from a known Tracking: what Tracking becomes, which look the
    // event leaves on the button, and whether it clicks.
    void tracking_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QString>("look");
        QTest::addColumn<int>("clicks");
        const QString none = QStringLiteral("none");
        const QString released = QStringLiteral("released");
        const QString pressed = QStringLiteral("pressed");
        QTest::newRow("press on the button") << Step::Press << kOnButton << false << true << pressed << 0;
        QTest::newRow("press on its top-left pixel") << Step::Press << kButtonTopLeft << false << true << pressed << 0;
        QTest::newRow("press right of it") << Step::Press << kRightOfButton << false << false << none << 0;
        QTest::newRow("press on the caption ends tracking") << Step::Press << kOnCaption << true << false << none << 0;
        QTest::newRow("press on the close button") << Step::Press << QPoint(100 + 285, 110) << true << false << none << 0;
        QTest::newRow("move over it, tracking") << Step::Move << kOnButton << true << true << pressed << 0;
        QTest::newRow("move over the caption, tracking") << Step::Move << kOnCaption << true << true << released << 0;
        QTest::newRow("move over it, not tracking") << Step::Move << kOnButton << false << false << none << 0;
        QTest::newRow("move over the caption, not tracking") << Step::Move << kOnCaption << false << false << none << 0;
        QTest::newRow("release on it") << Step::Release << kOnButton << true << false << released << 1;
        QTest::newRow("release on it without a press") << Step::Release << kOnButton << false << false << released << 1;
        QTest::newRow("release on the caption") << Step::Release << kOnCaption << true << false << none << 0;
        QTest::newRow("release in the client area") << Step::Release << kInClient << true << false << released << 0;
        QTest::newRow("move in the client area, tracking") << Step::Move << kInClient << true << true << released << 0;
        QTest::newRow("move in the client area") << Step::Move << kInClient << false << false << released << 0;
        QTest::newRow("move over another window") << Step::MoveOther << QPoint() << true << true << released << 0;
        QTest::newRow("release over another window") << Step::ReleaseOther << QPoint() << true << false << released << 0;
        QTest::newRow("caption repainted") << Step::NcPaint << QPoint() << true << true << released << 0;
        QTest::newRow("activation repaints the caption") << Step::Activate << QPoint() << true << true << released << 0;
        QTest::newRow("a new caption text") << Step::Retitle << QPoint() << false << false << released << 0;
    }

    void tracking()
    {
        QFETCH(Step, step);
        QFETCH(QPoint, at);
        QFETCH(bool, before);
        QFETCH(bool, after);
        QFETCH(QString, look);
        QFETCH(int, clicks);
        QWidget other;
        QVERIFY(forminput::showAt(&other, QRect(500, 100, 100, 100)));
        TButtonForm form;
        QVERIFY(forminput::showAt(&form, kGeometry));
        // The cursor comes to the place first (a press or release elsewhere
        // would bring a move with it); then the state under test.
        if (step == Step::Press || step == Step::Release)
            forminput::move(&form, at);
        else if (step == Step::Move)
            forminput::move(&form, at + QPoint(1, 1));
        else if (step == Step::MoveOther || step == Step::ReleaseOther)
            forminput::move(&other, QPoint(551, 151));
        form.Tracking = before;
        markButton(form);
        switch (step) {
        case Step::Press: forminput::press(&form, at); break;
        case Step::Move: forminput::move(&form, at); break;
        case Step::Release: forminput::release(&form, at); break;
        case Step::MoveOther: forminput::move(&other, QPoint(550, 150)); break;
        case Step::ReleaseOther: forminput::release(&other, QPoint(550, 150)); break;
        case Step::NcPaint: form.Perform(WM_NCPAINT, 1, 0); break;
        case Step::Activate: form.Perform(WM_NCACTIVATE, 1, 0); break;
        case Step::Retitle: form.setWindowTitle(QStringLiteral("Another caption")); break;
        }
        QCOMPARE(form.Tracking, after);
        QCOMPARE(lookAt(form), look);
        QCOMPARE(form.clicks, clicks);
    }

    // Whole gestures: the look after each step, then Tracking and the clicks.
    void gestures_data()
    {
        QTest::addColumn<QList<int>>("steps"); // Step and a place: 0 button, 1 caption, 2 client
        QTest::addColumn<QStringList>("looks");
        QTest::addColumn<int>("clicks");
        auto s = [](Step st, int place) { return int(st) * 10 + place; };
        QTest::newRow("off and back on before the release")
            << QList<int>{s(Step::Press, 0), s(Step::Move, 1), s(Step::Move, 0), s(Step::Release, 0)}
            << QStringList{"pressed", "released", "pressed", "released"} << 1;
        QTest::newRow("released beside it")
            << QList<int>{s(Step::Press, 0), s(Step::Move, 1), s(Step::Release, 1)}
            << QStringList{"pressed", "released", "none"} << 0;
        QTest::newRow("into the client area")
            << QList<int>{s(Step::Press, 0), s(Step::Move, 2), s(Step::Release, 2)}
            << QStringList{"pressed", "released", "released"} << 0;
        QTest::newRow("a press on the caption never draws it")
            << QList<int>{s(Step::Press, 1), s(Step::Release, 1)} << QStringList{"none", "none"} << 0;
    }

    void gestures()
    {
        QFETCH(QList<int>, steps);
        QFETCH(QStringList, looks);
        QFETCH(int, clicks);
        const QPoint places[] = {kOnButton, kOnCaption, kInClient};
        TButtonForm form;
        QVERIFY(forminput::showAt(&form, kGeometry));
        QStringList seen;
        for (int code : steps) {
            const auto step = Step(code / 10);
            const QPoint at = places[code % 10];
            if (step != Step::Move)
                forminput::move(&form, at);
            markButton(form);
            if (step == Step::Press)
                forminput::press(&form, at);
            else if (step == Step::Move)
                forminput::move(&form, at);
            else
                forminput::release(&form, at);
            seen << lookAt(form);
        }
        QCOMPARE(seen, looks);
        QVERIFY(!form.Tracking);
        QCOMPARE(form.clicks, clicks);
        QCOMPARE(form.pos(), kGeometry.topLeft()); // the button's area never moves the window
    }

    void resizeMovesTheButton()
    {
        TButtonForm form;
        QVERIFY(forminput::showAt(&form, kGeometry));
        form.resize(360, 150);
        QCOMPARE(form.ButtonRect, (TRect{326, 6, 339, 17}));
        QCOMPARE(lookAt(form, 326, 6), QStringLiteral("released"));
        // Where it was, the caption again: in each column the colour of the
        // caption's row above the button.
        const QImage& s = form.WindowSurface();
        const int r = qRound(form.devicePixelRatioF());
        for (int x = 266 * r; x < 279 * r; ++x)
            for (int y = 6 * r; y < 17 * r; ++y)
                QCOMPARE(s.pixel(x, y), s.pixel(x, 6 * r - 1));
        QCOMPARE(form.Perform(WM_NCHITTEST, 0, PointToLParam(QPoint(100 + 330, 110))), HTBORDER);
        QCOMPARE(form.Perform(WM_NCHITTEST, 0, PointToLParam(kOnButton)), HTCAPTION);
    }

    void hookChainsThePreviousHandler()
    {
        TApplication* app = Application();
        int previousCalls = 0;
        QString lookWhenPreviousRan;
        TButtonForm* current = nullptr;
        app->OnMessage = [&](TMsg& msg, bool& handled) {
            ++previousCalls;
            QVERIFY(!handled);
            if (msg.message == WM_MOUSEMOVE && current)
                lookWhenPreviousRan = lookAt(*current);
        };
        {
            TButtonForm form;
            current = &form;
            form.client->setMouseTracking(true);
            QVERIFY(forminput::showAt(&form, kGeometry));
            int clientMoves = 0;
            struct Counter : QObject {
                int* n;
                bool eventFilter(QObject*, QEvent* e) override
                {
                    *n += e->type() == QEvent::MouseMove;
                    return false;
                }
            } counter;
            counter.n = &clientMoves;
            form.client->installEventFilter(&counter);
            markButton(form);
            previousCalls = 0;
            forminput::move(&form, kInClient);
            QVERIFY(previousCalls > 0);
            QCOMPARE(lookWhenPreviousRan, QStringLiteral("none")); // the previous handler first
            QCOMPARE(lookAt(form), QStringLiteral("released"));
            QCOMPARE(clientMoves, 1); // never marked as handled
            current = nullptr;
        }
        previousCalls = 0;
        QVERIFY(app->OnMessage);
        QWidget other;
        QVERIFY(forminput::showAt(&other, QRect(500, 100, 100, 100)));
        QVERIFY(previousCalls > 0); // the handler from before is back

        app->OnMessage = nullptr;
        { TButtonForm form; }
        QVERIFY(!app->OnMessage); // and none when there was none
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    app.Initialize();
    TestMinimizeButton test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_minimizebutton.moc"
