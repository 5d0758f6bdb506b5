// The frame that a frameless form draws for itself: what each point of it
// is, how it moves and sizes the window where no window manager does, its
// close button, and the application minimizing and restoring its windows
// together.
#include "FormInput.h"
#include "platform/app/Application.h"
#include "platform/app/NonClientForm.h"

#include <QTest>

using namespace platform;

// Qt Test runs each slot once per row of its _data slot, where there is one. Each test that needs
// windows makes its own on the stack, so a form that was moved, resized or closed leaves no
// geometry behind for the next row.
class TestCaptionFrame : public QObject {
    Q_OBJECT
private slots:
    void hitTest_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("hit");
        // A window of 300 x 150: frame 4, caption rows 4..22, close button 281..293 x 6..16.
        QTest::newRow("top-left corner") << QPoint(0, 0) << HTTOPLEFT;
        // The corner zone reaches 16 pixels along an edge, which is more than the frame's
        // thickness of 4. So x = 15 in the top frame still sizes diagonally and x = 16 is the
        // plain top edge.
        QTest::newRow("top edge near the corner") << QPoint(15, 2) << HTTOPLEFT;
        QTest::newRow("top edge") << QPoint(16, 2) << HTTOP;
        QTest::newRow("top-right corner") << QPoint(299, 3) << HTTOPRIGHT;
        QTest::newRow("left edge") << QPoint(3, 75) << HTLEFT;
        QTest::newRow("right edge") << QPoint(296, 75) << HTRIGHT;
        // The same 16 pixels measured from the far end: 150 - 16 = 134 is the first row of the
        // bottom-left corner zone.
        QTest::newRow("left edge near the bottom") << QPoint(0, 134) << HTBOTTOMLEFT;
        QTest::newRow("bottom edge") << QPoint(150, 146) << HTBOTTOM;
        QTest::newRow("bottom-right corner") << QPoint(299, 149) << HTBOTTOMRIGHT;
        QTest::newRow("caption's first row") << QPoint(4, 4) << HTCAPTION;
        QTest::newRow("line below the caption") << QPoint(150, 22) << HTCAPTION;
        QTest::newRow("client's first row") << QPoint(150, 23) << HTCLIENT;
        // The last client pixel lies just inside the 4-pixel frame: 300 - 4 - 1 = 295 and 150 - 4
        // - 1 = 145.
        QTest::newRow("client's last pixel") << QPoint(295, 145) << HTCLIENT;
        QTest::newRow("close button's first pixel") << QPoint(281, 6) << HTCLOSE;
        QTest::newRow("close button's last pixel") << QPoint(293, 16) << HTCLOSE;
        QTest::newRow("right of the close button") << QPoint(294, 10) << HTCAPTION;
        QTest::newRow("below the close button") << QPoint(285, 17) << HTCAPTION;
        // A plain form has no minimize button, so its place must answer as caption and still drag
        // the window.
        QTest::newRow("where the minimize button goes") << QPoint(270, 10) << HTCAPTION;
        QTest::newRow("outside, left") << QPoint(-1, 10) << HTNOWHERE;
        // Rows run from 0 to 149, so y = 150 is the first one outside.
        QTest::newRow("outside, below") << QPoint(150, 150) << HTNOWHERE;
    }

    void hitTest()
    {
        QFETCH(QPoint, at);
        QFETCH(int, hit);
        QCOMPARE(NonClientHitTest(QSize(300, 150), at), hit);
    }

    void sizingEdges_data()
    {
        QTest::addColumn<int>("hit");
        QTest::addColumn<bool>("widthFixed");
        QTest::addColumn<int>("edges");
        QTest::newRow("bottom") << HTBOTTOM << true << int(Qt::BottomEdge);
        // A locked width removes the left or right edge from the answer. A corner keeps its
        // vertical edge, while a side (below) is left with 0, meaning there is nothing to size.
        QTest::newRow("corner, width locked") << HTTOPRIGHT << true << int(Qt::TopEdge);
        QTest::newRow("corner") << HTBOTTOMLEFT << false << int(Qt::BottomEdge | Qt::LeftEdge);
        QTest::newRow("side, width locked") << HTLEFT << true << 0;
        QTest::newRow("caption") << HTCAPTION << false << 0;
        // TMinimizeButtonForm answers HTBORDER over its button, so this code must never start
        // sizing.
        QTest::newRow("a plain border") << HTBORDER << false << 0;
    }

    void sizingEdges()
    {
        QFETCH(int, hit);
        QFETCH(bool, widthFixed);
        QFETCH(int, edges);
        QCOMPARE(int(SizingEdges(hit, widthFixed, false)), edges);
    }

    // The offscreen platform has no window manager, as a bare X server has
    // none: the form moves and sizes itself, within its size limits.
    void dragWithoutWindowManager_data()
    {
        QTest::addColumn<QPoint>("from"); // window coordinates
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<QRect>("after");
        // The form starts at (100, 100), so a move by (30, 60) puts it at (130, 160) with its size
        // unchanged.
        QTest::newRow("caption moves, wherever the cursor goes") << QPoint(100, 10) << QPoint(30, 60) << QRect(130, 160, 300, 150);
        QTest::newRow("bottom edge sizes") << QPoint(150, 148) << QPoint(7, 40) << QRect(100, 100, 300, 190);
        // Dragging the top edge moves the top and keeps the bottom in place: the top goes from 100
        // to 70, the height from 150 to 180, and the bottom stays at 250.
        QTest::newRow("top edge sizes") << QPoint(150, 1) << QPoint(0, -30) << QRect(100, 70, 300, 180);
        // 150 - 100 would leave a height of 50. The minimum of 120 set in the test stops it there.
        QTest::newRow("not below the least height") << QPoint(150, 148) << QPoint(0, -100) << QRect(100, 100, 300, 120);
        QTest::newRow("locked width: side does nothing") << QPoint(298, 75) << QPoint(50, 0) << QRect(100, 100, 300, 150);
        QTest::newRow("locked width: corner sizes height") << QPoint(299, 149) << QPoint(50, 20) << QRect(100, 100, 300, 170);
        QTest::newRow("client area does nothing") << QPoint(150, 80) << QPoint(30, 30) << QRect(100, 100, 300, 150);
    }

    void dragWithoutWindowManager()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, by);
        QFETCH(QRect, after);
        TNonClientForm form;
        form.setMinimumHeight(120);
        form.setFixedWidth(300);
        QVERIFY(forminput::showAt(&form, QRect(100, 100, 300, 150)));
        // Taken once, before the drag. form.pos() changes while the caption or top edge is
        // dragged, so points computed from it later would drift along with the window.
        const QPoint start = form.pos() + from;
        // The cursor arrives before the press, so that the press itself does not bring a move with
        // it.
        forminput::move(&form, start);
        forminput::press(&form, start);
        // Two moves show that the offset counts from the press and does not add up. For the
        // caption row they are (15, 30) and (30, 60); summing them would shift the form by (45,
        // 90).
        forminput::move(&form, start + by / 2);
        forminput::move(&form, start + by);
        forminput::release(&form, start + by);
        QCOMPARE(form.geometry(), after);
        QVERIFY(!form.InModalDrag());
        forminput::move(&form, start + by + QPoint(5, 5)); // released: nothing follows
        QCOMPARE(form.geometry(), after);
    }

    // The drag ends with its release: the next moves over the client area
    // reach its widgets, and over the edge they set its cursor.
    void inputAfterDragWithoutWindowManager()
    {
        TNonClientForm form;
        form.setFixedWidth(300);
        QVERIFY(forminput::showAt(&form, QRect(100, 100, 300, 150)));
        QWidget client(&form);
        // The child covers the client area, so a move there goes to the child and not to the form.
        client.setGeometry(form.contentsRect());
        // Without mouse tracking Qt delivers moves to a widget only while a button is down, and
        // the count below would stay 0.
        client.setMouseTracking(true);
        client.show();
        struct Counter : QObject {
            int moves = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                moves += e->type() == QEvent::MouseMove;
                // Returning false lets the event go on to the widget, so counting does not change
                // what is tested.
                return false;
            }
        } counter;
        client.installEventFilter(&counter);
        const QPoint bottom = form.pos() + QPoint(150, 148);
        forminput::move(&form, bottom);
        forminput::press(&form, bottom);
        forminput::move(&form, bottom + QPoint(0, 20));
        forminput::release(&form, bottom + QPoint(0, 20));
        QCOMPARE(form.height(), 170);
        forminput::move(&form, form.pos() + QPoint(150, 80));
        // Exactly one: the moves of the drag went to the form, and the first one after the release
        // is no longer captured by it.
        QCOMPARE(counter.moves, 1);
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
        // The form is now 170 high, so its bottom frame is rows 166..169. Row 168 is the old 148
        // plus the 20 dragged.
        forminput::move(&form, form.pos() + QPoint(150, 168));
        QCOMPARE(form.cursor().shape(), Qt::SizeVerCursor);
    }

    void closeButton_data()
    {
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<bool>("closes");
        QTest::newRow("released on it") << QPoint(287, 11) << true;
        QTest::newRow("released beside it") << QPoint(200, 11) << false;
        QTest::newRow("released in the client area") << QPoint(150, 80) << false;
    }

    void closeButton()
    {
        QFETCH(QPoint, releaseAt);
        QFETCH(bool, closes);
        TNonClientForm form;
        QVERIFY(forminput::showAt(&form, QRect(100, 100, 300, 150)));
        const QPoint onClose = form.pos() + QPoint(287, 11);
        forminput::move(&form, onClose);
        forminput::press(&form, onClose);
        // (281, 6) is the button's top-left pixel, part of its edge: dark while pressed, light
        // when released.
        QCOMPARE(QColor(form.WindowSurface().pixel(281, 6)), cl3DDkShadow); // drawn pressed
        forminput::move(&form, form.pos() + releaseAt);
        forminput::release(&form, form.pos() + releaseAt);
        // The press alone must not close the form. What counts is where the button is released,
        // and a closed form is a hidden one.
        QCOMPARE(!form.isVisible(), closes);
        // Checked for each row, including the one that closed the form: the surface can still be
        // read while the window is hidden.
        QCOMPARE(QColor(form.WindowSurface().pixel(281, 6)), clBtnHighlight); // released again
    }

    void minimizedAndRestoredTogether()
    {
        TNonClientForm main;
        QWidget tool(nullptr, Qt::Tool);
        // Never shown. Restoring the others must not make it appear, which a restore that simply
        // showed every top-level window would do.
        QWidget hidden;
        QVERIFY(forminput::showAt(&tool, QRect(500, 100, 100, 100)));
        QVERIFY(forminput::showAt(&main, QRect(100, 100, 300, 150)));
        Application()->Minimize();
        QVERIFY(main.isMinimized());
        QVERIFY(tool.isMinimized());
        QVERIFY(!hidden.isVisible());
        // The window manager brings one back, as from its task bar.
        main.setWindowState(Qt::WindowNoState);
        // Only main was restored here. The tool window follows because the application had
        // minimized it together with main.
        QVERIFY(!tool.isMinimized());
        QVERIFY(!hidden.isVisible());
        // Minimized on its own, a window comes back on its own.
        tool.setWindowState(Qt::WindowMinimized);
        // The order matters: tool is already minimized by itself when main goes down, so restoring
        // main must not take it for a window that went down with the application.
        main.setWindowState(Qt::WindowMinimized);
        main.setWindowState(Qt::WindowNoState);
        QVERIFY(tool.isMinimized());
    }
};

int main(int argc, char** argv)
{
    // Written out because the tests need a TApplication, initialized before the first form is
    // made. The value of qExec becomes the exit code, so a failing test fails the program.
    TApplication app(argc, argv);
    app.Initialize();
    TestCaptionFrame test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_captionframe.moc"
