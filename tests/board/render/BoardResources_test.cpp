/*
 * Tests for the board's shared drawing resources and the scale rules that pick them. Pure helpers
 * (toolbar suffix, pen widths, stamp tinting) are checked first against worked tables. Later tests
 * call InitBoardResourcesAt or InitBoardResources, read the global stamp, toolbar, brush and
 * folder state, and check that FreeBoardResources clears it. A ResourcesGuard frees that shared
 * state when each of those tests ends.
 */
#include "board/render/BoardResources.h"
#include "core/Resources.h"
#include "core/SysConfig.h"
#include "core/ZoDisplay.h"
#include "platform/TempRoot.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The expected widths are the 100 % set {3, 6, 9} times scale/100 with the fraction dropped: 175
// gives 5.25, 10.5 and 15.75, so 5, 10 and 15. The suffix steps at 125, 200 and 300.
TEST(BoardResources, ScaleChoosesToolbarSetAndPenWidths) {
    struct Case {
        int Scale;
        const char* Suffix;
        std::array<int, PenWidthCount> Widths;
    } cases[] = {
        {100, "_10", {3, 6, 9}},    {124, "_10", {3, 7, 11}},  {125, "_15", {3, 7, 11}},
        {150, "_15", {4, 9, 13}},   {175, "_15", {5, 10, 15}}, {199, "_15", {5, 11, 17}},
        {200, "_20", {6, 12, 18}},  {299, "_20", {8, 17, 26}}, {300, "_30", {9, 18, 27}},
        {400, "_30", {12, 24, 36}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Scale);
        EXPECT_EQ(ToolbarSuffix(c.Scale), QString::fromLatin1(c.Suffix));
        EXPECT_EQ(ScaledPenWidths(c.Scale), c.Widths);
        // Scaling again starts from the base table, never from the last result.
        EXPECT_EQ(ScaledPenWidths(c.Scale), c.Widths);
    }
}

TEST(BoardResources, TintKeepsAlphaAndTurnsWhiteIntoThePenColour) {
    // A stamp as stored: opaque white, half-transparent white, fully transparent.
    QImage stamp(3, 1, QImage::Format_ARGB32);
    stamp.setPixel(0, 0, 0xFFFFFFFF);
    stamp.setPixel(1, 0, 0x80FFFFFF);
    stamp.setPixel(2, 0, 0x00000000);
    for (int c = 0; c < PenColorCount; ++c) {
        SCOPED_TRACE(c);
        const QRgb pen = PenColors[c];
        const QImage tinted = TintStamp(stamp, pen);
        ASSERT_EQ(tinted.size(), stamp.size());
        // Opaque white must come out exactly equal to the pen colour, alpha included.
        EXPECT_EQ(tinted.pixel(0, 0), pen);
        // Half-transparent white becomes the pen colour at the same alpha.
        const QColor half = tinted.pixelColor(1, 0);
        EXPECT_EQ(half.alpha(), 0x80);
        EXPECT_EQ(half.red(), qRed(pen));
        EXPECT_EQ(half.green(), qGreen(pen));
        EXPECT_EQ(half.blue(), qBlue(pen));
        // A fully transparent pixel must stay all zero whatever the pen colour.
        EXPECT_EQ(tinted.pixel(2, 0), 0u);
    }
}

// The stamp is filled with already premultiplied words, so the tint must work on the stored values
// and keep the format.
TEST(BoardResources, TintOfAPremultipliedStampStaysPremultiplied) {
    QImage stamp(2, 2, QImage::Format_ARGB32_Premultiplied);
    const QRgb pixels[] = {0xFFFFFFFF, 0x40404040, 0xC0C0C0C0, 0x00000000};
    for (int i = 0; i < 4; ++i)
        reinterpret_cast<QRgb*>(stamp.scanLine(i / 2))[i % 2] = pixels[i];
    const QImage tinted = TintStamp(stamp, PenColors[pcYellow]);
    ASSERT_EQ(tinted.format(), QImage::Format_ARGB32_Premultiplied);
    // Each expected word keeps the source alpha, with the yellow pen's red and green at the alpha
    // level and blue zeroed: 0xC0C0C0C0 becomes 0xC0C0C000.
    const QRgb expected[] = {0xFFFFFF00, 0x40404000, 0xC0C0C000, 0x00000000};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reinterpret_cast<const QRgb*>(tinted.constScanLine(i / 2))[i % 2], expected[i]) << i;
}

// Frees the shared resources when a test is done with them.
struct ResourcesGuard {
    // The destructor runs even when an ASSERT ends a test early, so the next test never sees
    // stamps or brushes left over.
    ~ResourcesGuard() { FreeBoardResources(); }
};

TEST(BoardResources, InitPreparesStampsInEveryPenColour) {
    ResourcesGuard guard;
    InitBoardResourcesAt(100);
    for (int n = 1; n <= DotStampCount; ++n) {
        SCOPED_TRACE(n);
        // The smallest odd side not below n, at least 3.
        const int side = n <= 3 ? 3 : (n % 2 ? n : n + 1);
        // Converted to premultiplied ARGB so the file's bitmap can be compared directly with the
        // prepared stamps.
        const QImage stored = LoadResBitmap(DotName(n)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(stored.size(), QSize(side, side));
        // The white set must be the stored stamp itself, untouched by any tint.
        EXPECT_EQ(DotBitmaps[pcWhite][n - 1], stored);
        for (int c = 0; c < PenColorCount; ++c) {
            const QImage& tinted = DotBitmaps[c][n - 1];
            ASSERT_EQ(tinted.size(), stored.size()) << c;
            EXPECT_EQ(tinted, TintStamp(stored, PenColors[c])) << c;
            // The alpha mask survives the tint, pixel for pixel.
            bool sameAlpha = true;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    sameAlpha &= qAlpha(tinted.pixel(x, y)) == qAlpha(stored.pixel(x, y));
            EXPECT_TRUE(sameAlpha) << c;
        }
    }
}

// The face size follows the toolbar set, not the exact scale: 125 and 150 both load the _15 faces
// at 90 x 48 * 1.5 = 90 x 72. The repeated 150 case checks that a second init gives the same
// widths and does not compound them.
TEST(BoardResources, InitFollowsTheScaleAndNeverScalesTwice) {
    ResourcesGuard guard;
    struct Case {
        int Scale;
        const char* Suffix;
        QSize Face;
        std::array<int, PenWidthCount> Widths;
    } cases[] = {
        {100, "_10", {60, 48}, {3, 6, 9}},    {125, "_15", {90, 72}, {3, 7, 11}},
        {150, "_15", {90, 72}, {4, 9, 13}},   {150, "_15", {90, 72}, {4, 9, 13}}, // set up again
        {200, "_20", {120, 96}, {6, 12, 18}}, {300, "_30", {180, 144}, {9, 18, 27}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Scale);
        InitBoardResourcesAt(c.Scale);
        EXPECT_EQ(PenWidths, c.Widths);
        for (int button = 0; button < ToolbarButtonCount; ++button)
            for (int state = 0; state < ToolbarStateCount; ++state) {
                const QString name =
                    QString::fromLatin1(ToolbarNames[button][state]) + QString::fromLatin1(c.Suffix);
                EXPECT_EQ(ToolbarBitmaps[button][state].size(), c.Face) << name.toStdString();
                EXPECT_EQ(ToolbarBitmaps[button][state], LoadResBitmap(name)) << name.toStdString();
            }
    }
    // Without a scale given, the primary display decides.
    InitBoardResources();
    // The widths must match whatever scale the primary display reports, so this holds on any test
    // machine.
    EXPECT_EQ(PenWidths, ScaledPenWidths(GetPrimaryDisplay()->ScalePercent));
}

TEST(BoardResources, InitMakesBrushesFolderAndSettingsOnce) {
    ResourcesGuard guard;
    InitBoardResourcesAt(100);
    for (int c = 0; c < PenColorCount; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(StrokeBrushes[c].color().rgba(), PenColors[c]);
        EXPECT_EQ(StrokeBrushes[c].widthF(), PenBrushThickness);
        EXPECT_EQ(StrokeBrushes[c].capStyle(), Qt::RoundCap);
        EXPECT_EQ(StrokeBrushes[c].joinStyle(), Qt::RoundJoin);
        EXPECT_EQ(StrokeBrushes[c].style(), Qt::SolidLine);
    }
    // Past the pen colours, the frame slot has its own colour and thickness.
    EXPECT_EQ(StrokeBrushes[FrameBrushIndex].color().rgba(), FrameBrushColor);
    EXPECT_EQ(StrokeBrushes[FrameBrushIndex].widthF(), FrameBrushThickness);

    // The board folder lies in the private per-user root.
    const QString root = PrivateTempRoot();
    ASSERT_FALSE(root.isEmpty());
    EXPECT_EQ(BoardDir, root + QStringLiteral("Board/"));
    EXPECT_TRUE(QFileInfo(BoardDir).isDir());

    // Calling init again must keep the same configuration object, not allocate a new one.
    ASSERT_NE(SysConfig, nullptr);
    TSysConfig* const first = SysConfig;
    InitBoardResourcesAt(100);
    EXPECT_EQ(SysConfig, first); // read once per process

    // Freed here explicitly and again by the guard, so a second free in a row must be harmless.
    FreeBoardResources();
    EXPECT_TRUE(DotBitmaps[pcRed][0].isNull());
    EXPECT_TRUE(DotBitmaps[pcWhite][DotStampCount - 1].isNull());
    EXPECT_TRUE(ToolbarBitmaps[ToolbarButtonCount - 1][1].isNull());
    // A freed brush falls back to no pen.
    EXPECT_EQ(StrokeBrushes[0].style(), Qt::NoPen);
}

// Tiles are loaded on their own, without a full init; the sides 54, 81 and 108 grow 1 : 1.5 : 2
// across the grid sizes.
TEST(BoardResources, GridTilesHaveTheirSizes) {
    ResourcesGuard guard;
    LoadGridTiles();
    const int sides[GridSizeCount] = {54, 81, 108};
    for (int row = 0; row < GridTileRowCount; ++row)
        for (int size = 0; size < GridSizeCount; ++size)
            EXPECT_EQ(GridTiles[row][size].size(), QSize(sides[size], sides[size]))
                << GridTileNames[row][size];
    FreeBoardResources();
    EXPECT_TRUE(GridTiles[0][0].isNull());
}

} // namespace
