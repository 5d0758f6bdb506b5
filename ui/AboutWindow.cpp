#include "ui/AboutWindow.h"

#include "platform/app/Application.h"
#include "platform/app/DialogKeys.h"
#include "platform/app/Canvas.h"
#include "platform/colours/Colours.h"
#include "platform/app/FormPosition.h"
#include "platform/app/LinkOpener.h"
#include "ui/Label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>

using platform::clBlue;
using platform::clNavy;
using platform::clOlive;
using platform::clYellow;

namespace {

TLabel* makeLabel(QWidget* parent, const char* name, int left, int top, int width, const QString& text,
                  const QColor& colour, bool rightJustify = false)
{
    auto* l = new TLabel(parent, name, left, top, width, rightJustify);
    l->SetFontColor(colour);
    l->SetCaption(text);
    return l;
}

// A screen reader announces the e-mail address and the homepage as links it
// can follow, by the text shown.
constexpr char kLinkProperty[] = "ferrolanLink";

class TLinkAccessible : public QAccessibleWidget {
public:
    explicit TLinkAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Link)
    {
        addControllingSignal(QStringLiteral("linkActivated(QString)"));
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            if (auto* label = qobject_cast<TLabel*>(widget()); label && label->OnClick)
                platform::Guard([label] { label->OnClick(label); });
    }
};

QAccessibleInterface* linkFactory(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && object->property(kLinkProperty).toBool())
        return new TLinkAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

TLabel* makeLink(QWidget* parent, const char* name, int left, int top, int width, const QString& text)
{
    static const bool factory = (QAccessible::installFactory(linkFactory), true);
    (void)factory;
    auto* l = new TLabel(parent, name, left, top, width, true);
    l->setProperty(kLinkProperty, true);
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    l->setCursor(Qt::PointingHandCursor);
    l->SetFontColor(clBlue);
    l->SetCaption(text);
    return l;
}

// The title picture, transparent where it has the colour of its bottom-left pixel.
QPixmap titlePicture()
{
    QImage image(QStringLiteral(":/ui/AboutTitle.bmp"));
    // Without the picture the result is a null pixmap, and Image1 just stays empty.
    if (image.isNull())
        return {};
    // Read before the conversion; pixel() gives an RGB value whatever the format, so a palette
    // image works too.
    const QRgb key = image.pixel(0, image.height() - 1);
    // Gives one 32-bit QRgb per pixel, which the scan line cast below relies on, and an alpha
    // channel to clear.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // The comparison masks out alpha, so only the colour counts. Writing 0 clears alpha as well,
    // which makes the pixel transparent.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                line[x] = 0;
    }
    return QPixmap::fromImage(image);
}

void openLink(const QString& link) { platform::ShellOpen(link); }

} // namespace

Tfrm_about::Tfrm_about() : QWidget(nullptr, platform::kToolDialogFlags)
{
    setObjectName(QStringLiteral("frm_about"));
    setWindowTitle(QStringLiteral("About..."));
    setFont(platform::DesignFont());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, platform::clBtnFace);
    pal.setColor(QPalette::WindowText, platform::clWindowText);
    setPalette(pal);
    setFixedSize(345, 137);
    platform::CentreOnFirstShow(this);

    Label9 = makeLabel(this, "Label9", 48, 40, 71, QStringLiteral("Ferrolan"), clOlive);
    Label2 = new TLabel(this, "Label2", 168, 8, 156);
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    Label2->SetFontColor(clNavy);
    Label2->SetCaption(QStringLiteral("Code by Orvun / Tarnwick"));
    Label3 = makeLabel(this, "Label3", 8, 64, 206, QStringLiteral("Please send your questions, bug reports to :"),
                       platform::clWindowText);
    Label5 = makeLink(this, "Label5", 49, 80, 108, QStringLiteral(FERROLAN_CONTACT_EMAIL));
    Label6 = makeLabel(this, "Label6", 8, 100, 203, QStringLiteral("Check my homepage for program updates :"),
                       platform::clWindowText, true);
    Label7 = makeLink(this, "Label7", 48, 116, 193, QStringLiteral(FERROLAN_HOMEPAGE));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(titlePicture());
    Image1->move(8, 8);
    Image1->adjustSize(); // sizes itself to the picture
    Image1->setAccessibleName(QStringLiteral("Ferrolan title picture"));
    Label1 = makeLabel(this, "Label1", 47, 39, 71, QStringLiteral("Ferrolan"), clYellow);
    Label1->SetTransparent(true);
    Label8 = makeLabel(this, "Label8", 199, 28, 38, QStringLiteral("Creditz :"), clNavy, true);
    // Made top to bottom: a screen reader reads them in this order.
    Label11 = makeLabel(this, "Label11", 244, 28, 60, QStringLiteral("Droband"), clNavy);
    Label12 = makeLabel(this, "Label12", 244, 44, 60, QStringLiteral("Mirelle"), clNavy);
    Label10 = makeLabel(this, "Label10", 244, 60, 60, QStringLiteral("Kessa"), clNavy);
    Label4 = makeLabel(this, "Label4", 244, 76, 60, QStringLiteral("Tobrin Hale"), clNavy);
    Label13 = makeLabel(this, "Label13", 244, 92, 60, QStringLiteral("Wenlock"), clNavy);

    btn_OK = new QPushButton(QStringLiteral("&OK"), this);
    btn_OK->setObjectName(QStringLiteral("btn_OK"));
    btn_OK->setGeometry(264, 116, 73, 17);
    btn_OK->setDefault(true);

    using platform::Guarded;
    connect(btn_OK, &QPushButton::clicked, this, Guarded([this] { btn_OKClick(btn_OK); }));
    Label5->OnClick = [this](QObject* s) { Label5Click(s); };
    Label5->OnMouseDown = [this](QObject* s, Qt::MouseButton b, Qt::KeyboardModifiers k, int x, int y) {
        Label5MouseDown(s, b, k, x, y);
    };
    Label5->OnMouseUp = [this](QObject* s, Qt::MouseButton b, Qt::KeyboardModifiers k, int x, int y) {
        Label5MouseUp(s, b, k, x, y);
    };
    Label7->OnClick = [this](QObject* s) { Label7Click(s); };
    Label7->OnMouseDown = [this](QObject* s, Qt::MouseButton b, Qt::KeyboardModifiers k, int x, int y) {
        Label7MouseDown(s, b, k, x, y);
    };
    Label7->OnMouseUp = [this](QObject* s, Qt::MouseButton b, Qt::KeyboardModifiers k, int x, int y) {
        Label7MouseUp(s, b, k, x, y);
    };

    platform::Guard([this] { FormCreate(this); });
}

// Both title labels get the same suffix, so text and shadow still match: "Ferrolan v1.06". A
// second call would append it again.
void Tfrm_about::FormCreate(QObject*)
{
    Label1->SetCaption(Label1->Caption() + QStringLiteral(" v1.06"));
    Label9->SetCaption(Label9->Caption() + QStringLiteral(" v1.06"));
}

// Closing this window hides it: the instance and its texts stay for the next showing.
void Tfrm_about::btn_OKClick(QObject*) { hide(); }

// The caption is also the mail address, so changing the visible text changes where the link goes.
void Tfrm_about::Label5Click(QObject*)
{
    openLink(QStringLiteral("mailto:") + Label5->Caption() + QStringLiteral("?subject=BNet Ferrolan"));
}

void Tfrm_about::Label7Click(QObject*) { openLink(Label7->Caption()); }

// The button argument is ignored, so whichever button is reported changes the colour;
// Label5MouseUp restores it.
void Tfrm_about::Label5MouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    Label5->SetFontColor(clYellow);
}

void Tfrm_about::Label5MouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    // Must match the colour makeLink gave, or the link would look different after its first click.
    Label5->SetFontColor(clBlue);
}

void Tfrm_about::Label7MouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    Label7->SetFontColor(clYellow);
}

void Tfrm_about::Label7MouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    Label7->SetFontColor(clBlue);
}

void Tfrm_about::keyPressEvent(QKeyEvent* event)
{
    // No cancel button: Escape does nothing here.
    if (!platform::PressDialogKey(event, this, btn_OK, nullptr))
        QWidget::keyPressEvent(event);
}

// Nothing but "&OK" closes it (the window has no caption buttons), but it
// never holds the program's end.
void Tfrm_about::closeEvent(QCloseEvent* event)
{
    // The event is refused unless the application is terminating; a null app refuses too.
    // btn_OKClick isn't affected, since hide() sends no close event.
    const auto* app = platform::Application();
    event->setAccepted(app && app->Terminating());
}
