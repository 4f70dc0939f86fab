// The compiled-in image set: every name the code loads is there at its pixel size, nothing
// else is, and the pictures keep the properties the drawing code relies on.
#include "res/ImageNames.h"
#include "res/ResImages.h"
#include "res/gen/Palette.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace {

// Takes the length from the view rather than reading up to a terminating zero, since a string_view
// need not end in one, and reads the bytes as Latin-1.
QString Str(std::string_view v) {
    return QString::fromLatin1(v.data(), qsizetype(v.size()));
}

// Builds the same ":/img/<name>.png" resource path that ResImagePath is checked to give; an absent
// image comes back null, and callers test isNull before using it.
QImage Load(const QString& name) {
    return QImage(":/img/" + name + ".png");
}

// The image set as the program's loaders name it, built from the naming rules alone.
std::map<QString, QSize> ExpectedImages() {
    std::map<QString, QSize> e;
    // Index-parallel with factor below: set "10" is 100 %, "15" is 150 %, "20" is 200 % and "30"
    // is 300 %.
    const char* sets[] = {"10", "15", "20", "30"};
    const double factor[] = {1.0, 1.5, 2.0, 3.0};
    // Truncates toward zero, so a base side of 70 at factor 1.5 gives 105.
    auto scaled = [](int w, int h, double k) { return QSize(int(w * k), int(h * k)); };
    for (const char* b : {"MB_RUD", "MB_QX", "MB_ANNOTATE", "MB_BOARD", "MB_MIN", "MB_TEAM"})
        for (int s = 0; s < 4; ++s)
            for (const char* st : {"NORMAL", "OVER"}) {
                // MB_MIN has a 30-pixel base side and the other bar buttons 70, so MB_MIN_30_OVER
                // is 30 × 3 = 90 square.
                const int side = QString(b) == "MB_MIN" ? 30 : 70;
                e[QString("%1_%2_%3").arg(b, sets[s], st)] = scaled(side, side, factor[s]);
            }
    // Here the state comes before the scale set, unlike the MB_ names, e.g. ANNOTATE_PEN_NORMAL_20
    // is 60 × 2 by 48 × 2 = 120 × 96.
    for (const char* b : {"PRIOR", "NEXT", "CREATE", "BOARD", "PEN", "ERASER", "UNDO", "SAVE", "CLOSE"})
        for (const char* st : {"NORMAL", "OVER"})
            for (int s = 0; s < 4; ++s)
                e[QString("ANNOTATE_%1_%2_%3").arg(b, st, sets[s])] = scaled(60, 48, factor[s]);
    for (int n = 1; n <= 60; ++n) {
        // An odd n is kept, an even n goes up to the next odd number, and nothing is below 3: n =
        // 1 gives 3, n = 4 gives 5, n = 60 gives 61.
        const int side = std::max(3, n % 2 ? n : n + 1);
        e[QString("DOT_%1").arg(n)] = QSize(side, side);
    }
    const int tiles[] = {54, 81, 108};
    for (int k = 0; k < 3; ++k) {
        // Each grid kind has three tiles with suffixes 1 to 3 at 54, 81 and 108 pixels, e.g.
        // BOARD_BKG_TIAN2 is 81 × 81.
        e[QString("BOARD_BKG_TIAN%1").arg(k + 1)] = QSize(tiles[k], tiles[k]);
        e[QString("BOARD_BKG_XIAN%1").arg(k + 1)] = QSize(tiles[k], tiles[k]);
    }
    // The option images have a single 26 × 26 size and no scale-set suffix.
    for (const char* o :
         {"PM_SOFT", "PM_HARD", "EM_RECT", "EM_TRAP", "EM_CLEAN", "BM_GREEN", "BM_BLACK", "BM_WHITE",
          "BM_SCREEN", "BT_NONE", "BT_TIAN", "BT_XIAN", "BS_XIAO", "BS_ZHONG", "BS_DA", "SM_LOCAL", "SM_NET"})
        e[o] = QSize(26, 26);
    // Base sizes at 100 % for names taken from ImageNames.h; each gets a "_<set>" suffix, so
    // AboutClose at set 15 is 66 × 45.
    const std::pair<std::string_view, QSize> forms[] = {
        {BarQuadrixImageName, {70, 70}}, {BarPptUpImageName, {70, 70}}, {BarCheckinImageName, {70, 70}},
        {BarTeamImageName, {70, 70}},    {BarHideImageName, {30, 30}},  {AboutLogoImageName, {72, 72}},
        {AboutCloseImageName, {44, 30}},
    };
    for (const auto& [name, size] : forms)
        for (int s = 0; s < 4; ++s)
            e[Str(name) + "_" + sets[s]] = scaled(size.width(), size.height(), factor[s]);
    // The application icon comes in one size only, with no scale suffix.
    e[Str(AppIconImageName)] = QSize(128, 128);
    return e;
}

double Luminance(QRgb c) {
    // Rec. 709 weights on 8-bit channels, so the result lies between 0 (black) and 255 (white).
    return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c);
}

// The image drawn over an opaque backdrop colour (the way the forms show it).
QImage OnBackdrop(const QImage& img, const QColor& backdrop) {
    QImage out(img.size(), QImage::Format_ARGB32);
    out.fill(backdrop);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb s = img.pixel(x, y), d = out.pixel(x, y);
            // QImage::pixel returns non-premultiplied colour, so each channel is mixed by alpha:
            // white at alpha 128 over black gives 255 × 0.502 + 0.5, which truncates to 128.
            const double a = qAlpha(s) / 255.0;
            // qRgb sets alpha to 255, so the result is opaque, as a picture shown over a solid
            // backdrop is.
            out.setPixel(x, y,
                         qRgb(int(qRed(s) * a + qRed(d) * (1 - a) + 0.5),
                              int(qGreen(s) * a + qGreen(d) * (1 - a) + 0.5),
                              int(qBlue(s) * a + qBlue(d) * (1 - a) + 0.5)));
        }
    return out;
}

// Largest luminance difference between any pixel of img on backdrop and the backdrop itself.
double Contrast(const QImage& img, const QColor& backdrop) {
    const QImage shown = OnBackdrop(img, backdrop);
    const double base = Luminance(backdrop.rgb());
    // A fully transparent image, or one drawn in exactly the backdrop's colour, gives 0 here.
    double best = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            best = std::max(best, std::abs(Luminance(shown.pixel(x, y)) - base));
    return best;
}

// An opaque backdrop for the semi-transparent toolbar colour: as it shows over the dark board.
QColor OpaqueToolbar() {
    const QColor t = palette::ToolbarBackdrop, under = palette::BoardBlack;
    // Blends the toolbar colour over the board black by its own alpha; unlike OnBackdrop it
    // truncates without rounding, e.g. alpha 0.5 over black halves each channel.
    const double a = t.alphaF();
    return QColor(int(t.red() * a + under.red() * (1 - a)), int(t.green() * a + under.green() * (1 - a)),
                  int(t.blue() * a + under.blue() * (1 - a)));
}

class ResImagesTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so every test sees the image set already
    // initialised.
    static void SetUpTestSuite() { InitResImages(); }
};

TEST_F(ResImagesTest, EveryManifestNameLoadsAtItsSize) {
    // Faults are gathered rather than asserted one by one, so a single run reports every bad
    // entry.
    QStringList faults;
    for (const ResImageEntry& entry : ResImages) {
        const QString name = Str(entry.Name);
        const QImage img(ResImagePath(entry.Name));
        // A name listed but absent from the resources loads as a null image.
        if (img.isNull())
            faults << name + ": missing";
        else if (img.size() != QSize(entry.Width, entry.Height))
            faults << QString("%1: %2x%3, listed as %4x%5")
                          .arg(name)
                          .arg(img.width())
                          .arg(img.height())
                          .arg(entry.Width)
                          .arg(entry.Height);
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    // Pins ResImagePath to the same path form that Load builds.
    EXPECT_EQ(ResImagePath("DOT_7"), ":/img/DOT_7.png");
}

TEST_F(ResImagesTest, ManifestHoldsEveryNameTheLoadersUseAndNothingElse) {
    const std::map<QString, QSize> expected = ExpectedImages();
    std::map<QString, QSize> listed;
    QStringList faults;
    for (const ResImageEntry& entry : ResImages) {
        const QString name = Str(entry.Name);
        // A duplicate is reported, and the later entry's size overwrites the earlier one in
        // listed.
        if (listed.count(name)) faults << name + ": listed twice";
        listed[name] = QSize(entry.Width, entry.Height);
    }
    for (const auto& [name, size] : expected) {
        const auto it = listed.find(name);
        if (it == listed.end())
            faults << name + ": not in the manifest";
        else if (it->second != size)
            faults << QString("%1: listed %2x%3, loaders expect %4x%5")
                          .arg(name)
                          .arg(it->second.width())
                          .arg(it->second.height())
                          .arg(size.width())
                          .arg(size.height());
    }
    // This is the reverse pass: names the manifest lists that the naming rules never produce.
    for (const auto& [name, size] : listed)
        if (!expected.count(name)) faults << name + ": in the manifest but no loader uses it";
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();

    // The stamp-side rule at its edges, spelt out.
    EXPECT_EQ(listed["DOT_1"], QSize(3, 3));
    EXPECT_EQ(listed["DOT_3"], QSize(3, 3));
    EXPECT_EQ(listed["DOT_4"], QSize(5, 5));
    EXPECT_EQ(listed["DOT_5"], QSize(5, 5));
    // An absent name makes operator[] insert a default (invalid) QSize, so the check fails instead
    // of crashing.
    EXPECT_EQ(listed["DOT_60"], QSize(61, 61));
    // 70 × 1.5 = 105.
    EXPECT_EQ(listed["MB_ANNOTATE_15_NORMAL"], QSize(105, 105));
    EXPECT_EQ(listed["MB_MIN_30_OVER"], QSize(90, 90));
    EXPECT_EQ(listed["ANNOTATE_PEN_NORMAL_20"], QSize(120, 96));
}

TEST_F(ResImagesTest, ResourceFolderHoldsExactlyTheManifest) {
    QSet<QString> inFolder;
    // The folder listing holds file names, so the manifest side below adds ".png" before the two
    // sets are compared.
    for (const QString& f : QDir(":/img").entryList(QDir::Files))
        inFolder.insert(f);
    QSet<QString> listed;
    for (const ResImageEntry& entry : ResImages)
        listed.insert(Str(entry.Name) + ".png");
    QStringList extra = (inFolder - listed).values(), absent = (listed - inFolder).values();
    // Sorted so the failure message is stable from run to run.
    extra.sort();
    absent.sort();
    EXPECT_TRUE(extra.isEmpty()) << "not in the manifest: " << extra.join(", ").toStdString();
    EXPECT_TRUE(absent.isEmpty()) << "not compiled in: " << absent.join(", ").toStdString();
}

// Pens tint a stamp by AND with their colour: the colour channels must be pure white
// wherever a stamp is not fully transparent, the nib shape lies in alpha alone.
TEST_F(ResImagesTest, StampsAreWhiteNibsShapedInAlpha) {
    for (int n = 1; n <= 60; ++n) {
        SCOPED_TRACE(n);
        const QImage img = Load(QString("DOT_%1").arg(n)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(img.isNull());
        ASSERT_TRUE(img.hasAlphaChannel());
        const int side = img.width();
        int maxAlpha = 0, nonWhite = 0;
        long topLeft = 0, bottomRight = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const QRgb c = img.pixel(x, y);
                // Masks off alpha and compares only RGB with white; a fully transparent pixel may
                // carry any colour.
                if (qAlpha(c) > 0 && (c & 0x00FFFFFFu) != 0x00FFFFFFu) ++nonWhite;
                maxAlpha = std::max(maxAlpha, qAlpha(c));
                // Splits the square at the anti-diagonal and leaves the diagonal pixels out: for
                // side 3, topLeft sums (0,0), (1,0) and (0,1).
                if (x + y < side - 1) topLeft += qAlpha(c);
                if (x + y > side - 1) bottomRight += qAlpha(c);
            }
        EXPECT_EQ(nonWhite, 0);
        EXPECT_EQ(maxAlpha, 255) << "a stamp needs a solid core";
        // The nib: a point at the top left, the round end at the bottom right.
        EXPECT_GT(bottomRight, topLeft);
        // The empty-corner rule is not checked on the 3- and 5-pixel stamps.
        if (side >= 7) {
            EXPECT_EQ(qAlpha(img.pixel(side - 1, 0)), 0) << "top-right corner";
            EXPECT_EQ(qAlpha(img.pixel(0, side - 1)), 0) << "bottom-left corner";
        }
    }
}

// Grid tiles are laid over the board colour: transparent between the lines, the top edge
// (and for the squared grid the left edge) ruled through so tiles join, and the lines
// must stand out on the green, black and white boards.
TEST_F(ResImagesTest, GridTilesJoinAndReadOnEveryBoard) {
    const QColor boards[] = {palette::BoardGreen, palette::BoardBlack, palette::BoardWhite};
    for (const char* kind : {"TIAN", "XIAN"})
        for (int k = 1; k <= 3; ++k) {
            const QString name = QString("BOARD_BKG_%1%2").arg(kind).arg(k);
            SCOPED_TRACE(name.toStdString());
            const QImage img = Load(name).convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(img.isNull());
            const int side = img.width();
            // Probes a point a quarter of the way in and one row lower, e.g. (13,14) on a 54 tile,
            // which must lie between the grid lines.
            EXPECT_EQ(qAlpha(img.pixel(side / 4, side / 4 + 1)), 0) << "tiles must let the board show";
            // An ASSERT here returns from the whole test at the first break, so the later tiles go
            // unchecked.
            for (int x = 0; x < side; ++x)
                ASSERT_GT(qAlpha(img.pixel(x, 0)), 0) << "top edge broken at " << x;
            if (QString(kind) == "TIAN") {
                for (int y = 0; y < side; ++y)
                    ASSERT_GT(qAlpha(img.pixel(0, y)), 0) << "left edge broken at " << y;
            }
            for (const QColor& board : boards)
                EXPECT_GE(Contrast(img, board), 45.0) << board.name().toStdString();
        }
}

// Each family must read on the backdrop it is shown on.
TEST_F(ResImagesTest, PicturesReadOnTheirBackdrops) {
    constexpr double MinContrast = 75.0; // luminance steps of 0..255
    const QColor toolbar = OpaqueToolbar(), popup = palette::PopupBackdrop;
    QStringList faults;
    for (const ResImageEntry& entry : ResImages) {
        const QString name = Str(entry.Name);
        std::vector<QColor> backdrops;
        // The family picks the backdrops; a family not named here has to read on both the toolbar
        // and the popup.
        switch (entry.Family) {
        case ResImageFamily::Toolbar:
            backdrops = {toolbar};
            break;
        case ResImageFamily::Option:
            backdrops = {popup};
            break;
        case ResImageFamily::Stamp:
        case ResImageFamily::GridTile:
            continue; // own tests above
        default:
            backdrops = {toolbar, popup};
            break;
        }
        const QImage img = Load(name);
        // Skipped without a fault, since a missing image is already reported by the manifest test.
        if (img.isNull()) continue; // reported by the manifest test
        for (const QColor& b : backdrops)
            if (Contrast(img, b) < MinContrast) faults << name + " on " + b.name();
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

// The OVER picture of every NORMAL one exists and looks different.
TEST_F(ResImagesTest, NormalAndOverStatesDiffer) {
    QStringList faults;
    int pairs = 0;
    for (const ResImageEntry& entry : ResImages) {
        const QString normal = Str(entry.Name);
        // Only NORMAL names start a pair; replace swaps every "_NORMAL" for "_OVER".
        if (!normal.contains("_NORMAL")) continue;
        QString over = normal;
        over.replace("_NORMAL", "_OVER");
        const QImage a = Load(normal).convertToFormat(QImage::Format_ARGB32);
        const QImage b = Load(over).convertToFormat(QImage::Format_ARGB32);
        // Counted before the OVER image is checked, so a missing partner still counts as a pair.
        ++pairs;
        if (b.isNull())
            faults << over + ": missing";
        else if (a == b)
            faults << normal + " and " + over + " are the same picture";
    }
    // 6 bar buttons × 4 sets plus 9 annotate buttons × 4 sets gives 60 pairs.
    EXPECT_EQ(pairs, 6 * 4 + 9 * 4);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

// Every scale set comes from one drawing: the 300 % picture scaled down matches the 100 % one.
TEST_F(ResImagesTest, ScaleSetsShowTheSamePicture) {
    constexpr double MaxMeanDifference = 4.0; // per channel, 0..255
    QStringList faults;
    int compared = 0;
    for (const ResImageEntry& entry : ResImages) {
        const QString big = Str(entry.Name);
        // Takes only the 300 % names and derives the 100 % name by swapping "_30" for "_10".
        if (entry.Family == ResImageFamily::Stamp || entry.Family == ResImageFamily::GridTile ||
            !big.contains("_30"))
            continue;
        QString small = big;
        small.replace("_30", "_10");
        const QImage a = Load(small).convertToFormat(QImage::Format_ARGB32);
        // Smooth-scales the big picture to exactly the small one's size, so the two compare pixel
        // by pixel.
        const QImage b = Load(big)
                             .scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
        if (a.isNull() || b.isNull()) continue; // reported by the manifest test
        ++compared;
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                sum += std::abs(qAlpha(p) - qAlpha(q)) + std::abs(qRed(p) - qRed(q)) +
                       std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            }
        // Averages over the four channels and all pixels, e.g. 4 × 70 × 70 = 19600 values for a
        // 70-pixel button.
        const double mean = sum / (4.0 * a.width() * a.height());
        if (mean > MaxMeanDifference) faults << QString("%1 vs %2: %3").arg(small, big).arg(mean);
    }
    // The pairs skipped for a missing image are not counted, so a missing image also shows up here
    // as a lower count.
    EXPECT_EQ(compared, 6 * 2 + 9 * 2 + 5 + 2); // bar buttons, toolbar faces, bar images, about box
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

} // namespace
