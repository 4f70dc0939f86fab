#pragma once
// The board's toolbar buttons and popups. A button is a child widget of the bar showing one
// of its two faces. A popup keeps its designed size and draws itself, with its captions,
// choices and selection frames, at a float scale from a fractional place, so it looks and
// hit-tests exactly as designed at 125 % or 150 %; its widget covers the scaled rectangle
// rounded outwards. Both are real widgets, so their clicks arrive also when the board's own
// pointer handling refuses a press there and lets Qt deliver it as a mouse click.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>

// The toolbar's background: a translucent fill over the page. It takes the presses between
// its buttons, so a press anywhere on the toolbar never starts a stroke on the page below.
class TBoardBar : public QWidget {
    Q_OBJECT
public:
    explicit TBoardBar(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TBoardButton : public QWidget {
    Q_OBJECT
public:
    TBoardButton(QWidget* parent, int tag);
    const int Tag;
    // 0 NORMAL, 1 OVER: which of the tag's toolbar faces shows.
    int Face() const { return FaceIndex; }
    void SetFace(int face);

    std::function<void()> OnClick;
    std::function<void()> OnEnter;
    std::function<void()> OnLeave;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int FaceIndex = 0;
    bool Pressed = false;
};

// One element of a popup, in designed units of the popup.
struct TPopupItem {
    enum TKind { Caption, Frame, Swatch, WidthChoice, Picture };
    TKind Kind = Caption;
    QRectF Rect;
    QString Text;              // Caption
    bool Centred = false;      // Caption
    QColor Fill;               // Swatch
    double CircleDiameter = 0; // WidthChoice
    QImage Image;              // Picture
    int Tag = 0;
    std::function<void(int tag)> OnClick; // choices; null for captions and frames
};

class TBoardPopup : public QWidget {
    Q_OBJECT
public:
    TBoardPopup(QWidget* parent, QSizeF designSize);
    const QSizeF DesignSize;

    // Items are drawn in the order added (frames first, so they lie behind the choices);
    // the returned address stays valid for the popup's life.
    TPopupItem* Add(TPopupItem item);
    double Scale() const { return ScaleFactor; }
    void SetScale(double scale);
    QPointF Pos() const { return Place; }
    void SetPos(QPointF pos);
    // The popup as drawn, in the parent's pixels: Pos and the designed size x Scale.
    QRectF OnScreenRect() const;
    // The topmost clickable item at a point of the parent; null when none.
    TPopupItem* ChoiceAt(QPointF parentPoint) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyGeometry();
    std::deque<TPopupItem> Items;
    double ScaleFactor = 1.0;
    QPointF Place;
    TPopupItem* PressedItem = nullptr;
};
