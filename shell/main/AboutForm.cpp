/*
 * Builds the about box: a frameless, always-on-top window sized and centred for the primary
 * display's scale, with a painted background child whose glow fills the translucent margin around
 * it. The labels, logo and close picture sit on that background at logical places scaled by the
 * display's percentage. The version memo lists the shell and whichever sibling programs are
 * present. The close picture shows only while the pointer is over it; a click on it, or the
 * single-shot timer, closes the box, which then deletes itself and clears the global AboutForm
 * pointer if it still names this box.
 */
#include "shell/main/AboutForm.h"

#include "core/Files.h"
#include "core/Resources.h"
#include "core/Suite.h"
#include "core/ZoDisplay.h"
#include "platform/DesktopWindows.h"
#include "platform/Guard.h"
#include "platform/Scale.h"
#include "res/ImageNames.h"
#include "res/ResImages.h"
#include "shell/bar/MainBtnBmps.h"
#include "shell/main/ShellTexts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScroller>
#include <QTimer>
#include <QUrl>
#include <functional>

TAboutForm* AboutForm = nullptr;

namespace {

// The background fills the box less this margin, which the glow draws into.
constexpr int BkgMarginLogical = 8;
constexpr int GlowBlurLogical = 8;
constexpr qreal GlowOpacity = 0.5;
constexpr QRgb BkgFill = 0xFFF8F8F8;
constexpr QRgb BkgStroke = 0xFFCCCCCC;
constexpr QRgb DarkText = 0xFF333333;
constexpr QRgb GreyText = 0xFF666666;
constexpr int SmallFontLogical = 14;
constexpr int SloganFontLogical = 24;
// The framework's own size, for the title and the memo that set none.
constexpr int DefaultFontLogical = 12;
// Places (logical, inside the background unless said otherwise): left, top, width, height.
constexpr QRect CloseImageRect(436, 0, 44, 30);
constexpr QRect Label1Rect(100, 332, 280, 16);
constexpr QRect Label2Rect(100, 152, 280, 29);
constexpr QRect Label3Rect(68, 312, 341, 17);
constexpr QRect MainImageRect(204, 64, 72, 72);
constexpr QPoint Label4Pos(12, 12);
constexpr QRect SubVerMemoRect(52, 224, 389, 81); // on the form itself
// The form's font stands in where the first is not installed.
const QStringList FontFamilies{"Microsoft YaHei", "Noto Sans CJK SC", "WenQuanYi Micro Hei"};

// Converts each of the four values separately with ToPhysical, so the scaled right edge is the
// scaled left plus the scaled width.
QRect Scaled(const QRect& r, int s) {
    return {ToPhysical(r.x(), s), ToPhysical(r.y(), s), ToPhysical(r.width(), s), ToPhysical(r.height(), s)};
}

// The background rectangle: it paints itself and reports every pointer move over it.
class TBkgRect final : public QWidget {
public:
    TBkgRect(QWidget* parent, std::function<void(const QPoint&)> onMove)
        : QWidget(parent), OnMove(std::move(onMove)) {
        // Without tracking, moves would arrive only while a button is held, and the close picture
        // needs them on plain hover.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(BkgFill));
        painter.setPen(QColor::fromRgba(BkgStroke));
        // Shrunk by one pixel on the right and bottom so the one-pixel stroke lies inside the
        // widget on all four sides.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mouseMoveEvent(QMouseEvent* event) override { OnMove(event->position().toPoint()); }

private:
    std::function<void(const QPoint&)> OnMove;
};

// A picture or text that answers a click.
class TClickLabel final : public QLabel {
public:
    TClickLabel(QWidget* parent, std::function<void()> onClick)
        : QLabel(parent), OnClick(std::move(onClick)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a left-button release that is still inside the label counts as a click; dragging
        // out before releasing does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            GuardEvent([this] { OnClick(); });
    }

private:
    std::function<void()> OnClick;
};

// Sets the text, the font family list, a scaled pixel size and the colour through the WindowText
// role, then returns the same label so it can be created and styled in one expression.
QLabel* TextLabel(QLabel* label, const char* text, int fontLogical, QRgb colour, int s) {
    label->setText(QString::fromUtf8(text));
    QFont font = label->font();
    font.setFamilies(FontFamilies);
    font.setPixelSize(ToPhysical(fontLogical, s));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    label->setPalette(palette);
    label->setWordWrap(false);
    return label;
}

QPixmap AboutImage(std::string_view name, int s) {
    // The images live in a static library: make sure they are registered.
    InitResImages();
    return QPixmap::fromImage(
        LoadResBitmap(QString::fromUtf8(name.data(), qsizetype(name.size())) + BarAssetSuffix(s)));
}

} // namespace

QPoint AboutBoxPlace(const TDisplayEntry& primary, QSize logicalSize) {
    const int s = primary.ScalePercent;
    // Half the work area's spare room on each axis, offset from the monitor's top-left. At 150
    // percent a 500 by 400 logical box is 750 by 600, so a 1920 by 1040 work area gives a left of
    // 585 and a top of 220.
    const int left = (primary.WorkRect.width() - logicalSize.width() * s / 100) / 2;
    const int top = (primary.WorkRect.height() - logicalSize.height() * s / 100) / 2;
    return primary.MonitorRect.topLeft() + QPoint(left, top);
}

QStringList AboutVersionLines(const QString& exePath, const QString& folder) {
    const auto line = [](const char* label, const QString& file) {
        QString version;
        GetFileVersionText(file, version); // "" without a version block
        return QString::fromUtf8(label) + version;
    };
    // The shell's own line always comes first. Each sibling follows in this order only when its
    // file is a regular file in folder, and a line holds its label alone when the file has no
    // version block.
    QStringList lines{line(AboutShellLabel, exePath)};
    const struct {
        const char* Label;
        const char* File;
    } siblings[] = {{AboutRoomLabel, RoomVersionExeName},
                    {AboutZoairLabel, ZoairExeName},
                    {AboutQuadrixLabel, QuadrixExeNames[0]}};
    for (const auto& sibling : siblings) {
        const QString file = folder + QString::fromUtf8(sibling.File);
        if (QFileInfo(file).isFile()) lines << line(sibling.Label, file);
    }
    return lines;
}

// Lists the running executable and its folder; the other constructor takes both paths explicitly.
TAboutForm::TAboutForm() : TAboutForm(QCoreApplication::applicationFilePath(), GetAppPath()) {}

TAboutForm::TAboutForm(const QString& exePath, const QString& folder) {
    // A top-level window of its own, not a tool window: it gets its own task-bar entry.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The margin around the background stays see-through so the glow can show in it;
    // FitToCompositor masks the margin away when nothing composites.
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing frees the box.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(AboutCaption));

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(AboutAutoCloseMs);
    connect(Timer1, &QTimer::timeout, this, [this] { GuardEvent([this] { Timer1Timer(); }); });

    const TDisplayPtr primary = GetPrimaryDisplay();
    const int s = primary->ScalePercent;
    const QSize logical(AboutWidthLogical, AboutHeightLogical);
    setFixedSize(ToPhysical(logical.width(), s), ToPhysical(logical.height(), s));
    move(AboutBoxPlace(*primary, logical));

    BkgRect = new TBkgRect(this, [this](const QPoint& pos) { BkgRectMouseMove(pos); });
    const int margin = ToPhysical(BkgMarginLogical, s);
    // The background is inset by the margin on every side, and the labels below are its children,
    // so their places are relative to it.
    BkgRect->setGeometry(rect().adjusted(margin, margin, -margin, -margin));
    auto* glow = new QGraphicsDropShadowEffect(BkgRect);
    glow->setOffset(0, 0);
    glow->setBlurRadius(ToPhysical(GlowBlurLogical, s));
    glow->setColor(QColor(0, 0, 0, int(255 * GlowOpacity)));
    BkgRect->setGraphicsEffect(glow);

    // Stays hidden until the pointer is over its place; BkgRectMouseMove toggles it.
    CloseImage = new TClickLabel(BkgRect, [this] { Button1Click(); });
    CloseImage->setGeometry(Scaled(CloseImageRect, s));
    CloseImage->setPixmap(AboutImage(AboutCloseImageName, s));
    CloseImage->setScaledContents(true);
    CloseImage->hide();

    Label1 = TextLabel(new TClickLabel(BkgRect, [this] { Label1Click(); }), AboutServiceText,
                       SmallFontLogical, GreyText, s);
    Label1->setGeometry(Scaled(Label1Rect, s));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setCursor(Qt::PointingHandCursor);

    Label2 = TextLabel(new QLabel(BkgRect), AboutSloganText, SloganFontLogical, DarkText, s);
    Label2->setGeometry(Scaled(Label2Rect, s));
    Label2->setAlignment(Qt::AlignCenter);

    Label3 = TextLabel(new QLabel(BkgRect), AboutNoticeText, SmallFontLogical, GreyText, s);
    Label3->setGeometry(Scaled(Label3Rect, s));
    Label3->setAlignment(Qt::AlignCenter);

    MainImage = new QLabel(BkgRect);
    MainImage->setGeometry(Scaled(MainImageRect, s));
    MainImage->setPixmap(AboutImage(AboutLogoImageName, s));
    MainImage->setScaledContents(true);
    // Lets pointer moves over the logo fall through to the background, which keeps the close
    // picture's hover state current.
    MainImage->setAttribute(Qt::WA_TransparentForMouseEvents);

    Label4 = TextLabel(new QLabel(BkgRect), AboutTitleText, DefaultFontLogical, DarkText, s);
    Label4->move(ToPhysical(Label4Pos.x(), s), ToPhysical(Label4Pos.y(), s));
    Label4->adjustSize();

    SubVerMemo = new QPlainTextEdit(this);
    SubVerMemo->setGeometry(Scaled(SubVerMemoRect, s));
    SubVerMemo->setReadOnly(true);
    QFont memoFont = SubVerMemo->font();
    memoFont.setPixelSize(ToPhysical(DefaultFontLogical, s));
    SubVerMemo->setFont(memoFont);
    // Touch pans the lines, as the finger expects.
    QScroller::grabGesture(SubVerMemo->viewport(), QScroller::TouchGesture);
    for (const QString& line : AboutVersionLines(exePath, folder))
        SubVerMemo->appendPlainText(line);

    FitToCompositor(CompositorRunning());

    // Counted from creation: nothing restarts it, so the box goes after 10 s whatever the
    // teacher does.
    Timer1->start();
}

// Clears the global only when it names this box, so destroying an older box leaves a newer box's
// pointer alone.
TAboutForm::~TAboutForm() {
    if (AboutForm == this) AboutForm = nullptr;
}

void TAboutForm::FitToCompositor(bool composited) {
    // Without a compositor the translucent margin cannot blend, so the window is clipped to the
    // background rectangle and the glow is cut off.
    if (composited)
        clearMask();
    else
        setMask(BkgRect->geometry());
}

void TAboutForm::Timer1Timer() {
    close();
}

void TAboutForm::Button1Click() {
    close();
}

void TAboutForm::Label1Click() {
    // Whether a browser opened is not reported.
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(AboutMakerPage)));
}

void TAboutForm::BkgRectMouseMove(const QPoint& pos) {
    // Both rectangles are in the background's coordinates, since CloseImage is its child and pos
    // comes from the background's own move events.
    CloseImage->setVisible(CloseImage->geometry().contains(pos));
}
