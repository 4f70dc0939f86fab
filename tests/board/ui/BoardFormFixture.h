#pragma once
// A real board window over an injected primary display (never the display the test runs on),
// with the board resources prepared for its scale, the dialogs recorded, a stand-in for the
// shell that hosts it, and helpers that click its toolbar and popups as a teacher would.
#include "board/render/BoardResources.h"
#include "board/ui/BoardForm.h"
#include "board/ui/BoardWidgets.h"
#include "core/ZoDisplay.h"
#include "platform/Displays.h"
#include "tests/common/RecordingDialogs.h"
#include "tests/common/TestUtil.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace boardui {

// One primary display of width x height physical pixels at the scale of dpi (96: 100 %).
inline void UsePrimaryDisplay(int width, int height, double dpi) {
    SetMonitorSource([=] {
        TMonitorFacts primary;
        primary.DeviceName = "primary";
        primary.IsPrimary = true;
        primary.LogicalDpi = dpi;
        primary.Monitor = QRect(0, 0, width, height);
        primary.Work = QRect(0, 0, width, height - 40);
        return std::vector<TMonitorFacts>{primary};
    });
    RefreshDisplays();
}

// A hard-pen stroke of two points.
inline void AddStroke(TPage& page) {
    auto op = std::make_unique<TBoardOp>();
    op->Kind = okHardPen;
    auto piece = std::make_unique<TOpPiece>();
    piece->Points = {{0, 10, 10}, {5, 20, 20}};
    op->Pieces.push_back(std::move(piece));
    page.Ops.push_back(std::move(op));
    page.RecomputeBounds();
}

// The shell's side of a board for a test: attached for its lifetime, it closes the board by
// hiding it (running OnClose first) and answers whether the Room program runs as told.
struct TStandInHost final : IBoardHost {
    TStandInHost(TBoardForm* board, bool roomAlive) : Board(board), Alive(roomAlive) { Board->Host = this; }
    ~TStandInHost() override {
        if (Board->Host == this) Board->Host = nullptr;
    }
    TStandInHost(const TStandInHost&) = delete;
    TStandInHost& operator=(const TStandInHost&) = delete;

    void CloseBoardFromBoard() override {
        ++Closes;
        if (OnClose) OnClose();
        Board->hide();
    }
    bool RoomAlive() const override { return Alive; }

    TBoardForm* Board;
    bool Alive;
    int Closes = 0;
    std::function<void()> OnClose;
};

class BoardFormTest : public ::testing::Test {
protected:
    void SetUp() override { Open(1920, 1080, 96.0); }
    void TearDown() override {
        Form.reset();
        SetMonitorSource({});
    }

    // A new board over a new primary display.
    void Open(int width, int height, double dpi) {
        Form.reset();
        UsePrimaryDisplay(width, height, dpi);
        InitBoardResourcesAt(GetPrimaryDisplay()->ScalePercent);
        Form = std::make_unique<TBoardForm>(GetPrimaryDisplay());
    }
    void Show() {
        Form->show();
        ASSERT_TRUE(Form->isVisible());
    }

    static void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
    // A click in the middle of a popup's item, where it is drawn.
    static void ClickItem(TBoardPopup* popup, const TPopupItem* item) {
        const QPointF centre = popup->Pos() + item->Rect.center() * popup->Scale();
        QTest::mouseClick(popup, Qt::LeftButton, {},
                          (centre - QPointF(popup->geometry().topLeft())).toPoint());
    }
    static bool Shown(const QWidget* w) { return !w->isHidden(); }

    // A picture file of width x height in the test's folder.
    QString MakeImage(int width, int height, Qt::GlobalColor color = Qt::darkCyan) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        const QString file = Images.filePath(QStringLiteral("shot%1.png").arg(++ImageSerial));
        EXPECT_TRUE(image.save(file));
        return file;
    }

    TPage& Current() { return *Form->Model.CurrentPage(); }

    testutil::TDialogScope Dialogs;
    QTemporaryDir Images;
    int ImageSerial = 0;
    std::unique_ptr<TBoardForm> Form;
};

} // namespace boardui
