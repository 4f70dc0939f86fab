#pragma once
// The board's companion window: while the multi-window console is shown, the board also puts a
// borderless, fully transparent window of the primary display's proportions on a secondary
// display, at the bottom of the stacking order, so the console mirrors that area. It draws
// nothing and takes no input; the board shows, hides and invalidates it with itself.
#include <QRect>
#include <QWidget>

class TBusWindow;

// The text of the error when no secondary display exists.
constexpr const char* NoSecondDisplayText = "意外的错误，未找到第二显示器";

class TBoardDisplayForm : public QWidget {
    Q_OBJECT
public:
    // Chooses the target display once (the first huge, else combined, else alone secondary
    // display, after the lists were rebuilt) and fits the primary display's proportions into
    // it. Throws AppException(NoSecondDisplayText) when there is none; nothing is left then.
    explicit TBoardDisplayForm(QObject* owner);
    ~TBoardDisplayForm() override;

    // The window's bounds as computed at construction: physical pixels.
    QRect FittedRect;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Null until the board first needs it; owned by the application (deleted at shutdown).
extern TBoardDisplayForm* BoardDisplayForm;
