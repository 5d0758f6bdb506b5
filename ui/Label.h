#pragma once
// A label as the forms design it: placed at its design position, sized to its
// text (a right-justified one keeps its right edge), opaque in the form's
// colour unless transparent, and with mouse events in the order a form's
// handlers expect: OnMouseDown at a press of any button; at the release
// OnClick first (left button, released over the label), then OnMouseUp.
// A substitute face wider than the one the form was laid out for may push a
// label out of its window: the label then gives up one pixel of its font (a
// point or less at 8 pt), once.
#include <QLabel>
#include <functional>

class TLabel : public QLabel {
    Q_OBJECT
public:
    using TMouseEvent =
        std::function<void(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;

    // `width` is the design width: a right-justified label's right edge stays
    // at left + width.
    TLabel(QWidget* parent, const char* name, int left, int top, int width, bool rightJustify = false);

    void SetCaption(const QString& caption);
    QString Caption() const { return text(); }
    void SetFontColor(const QColor& colour);
    QColor FontColor() const;
    void SetTransparent(bool transparent);

    std::function<void(QObject* sender)> OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void autoSize();
    void keepInsideWindow();
    int right_;
    bool rightJustify_;
    bool shrunk_ = false;
};
