#pragma once
// The about box: a small borderless, always-on-top window that tells the teacher which
// versions of the shell and of its sibling programs are installed. The tray menu makes a new
// one on every use; it closes itself 10 s after it was made (or earlier through its close
// image, which shows while the pointer is over it) and frees itself when closed.
//
// Laid out in the framework's logical units, turned into physical pixels with the primary
// display's scale.
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QTimer;
struct TDisplayEntry;

// Logical size of the box.
constexpr int AboutWidthLogical = 496;
constexpr int AboutHeightLogical = 376;
constexpr int AboutAutoCloseMs = 10000;

// Where the box goes, in physical pixels: centred in the size of the primary display's work
// area (its offset inside the display is not added), measured from the display's own
// top-left corner, which on X11 need not be the screen's origin.
QPoint AboutBoxPlace(const TDisplayEntry& primary, QSize logicalSize);

// The version lines: the shell (always), then the Room program, the streaming module and
// the console when their file is in folder (ending in '/'). A file without a version block
// shows its label alone.
QStringList AboutVersionLines(const QString& exePath, const QString& folder);

class TAboutForm : public QWidget {
public:
    // The running program and its folder.
    TAboutForm();
    TAboutForm(const QString& exePath, const QString& folder);
    ~TAboutForm() override;

    // With a compositor the glow around the background blends with the desktop; without one
    // it would show as a black frame, so the box is then shaped to its background alone.
    void FitToCompositor(bool composited);

    // Closes the box (the timer, the close image).
    void Timer1Timer();
    void Button1Click();
    // Opens the maker's web page in the default browser.
    void Label1Click();
    // Pointer moves over the background (pos in its own pixels): the close image shows
    // exactly while the pointer is over its place.
    void BkgRectMouseMove(const QPoint& pos);

    QTimer* Timer1 = nullptr;
    QWidget* BkgRect = nullptr;
    QLabel* CloseImage = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* MainImage = nullptr;
    QLabel* Label4 = nullptr;
    QPlainTextEdit* SubVerMemo = nullptr;
};

// The last about box created; cleared when it is freed.
extern TAboutForm* AboutForm;
