// Images from the program's own resources, and the error that names a missing one.
#include "core/Resources.h"
#include "platform/Guard.h"
#include "res/ResImages.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

TEST(LoadResBitmap, NamedImageFromTheProgramResources) {
    InitResImages();
    const QImage image = LoadResBitmap(QStringLiteral("MB_RUD_15_NORMAL"));
    EXPECT_EQ(image.size(), QSize(105, 105));
}

TEST(LoadResBitmap, MissingNameIsNamedInTheError) {
    InitResImages();
    const QString name = QStringLiteral("NO_SUCH_IMAGE_10");
    try {
        LoadResBitmap(name);
        ADD_FAILURE() << "no exception";
    } catch (const AppException& e) {
        EXPECT_TRUE(e.Message.contains(name)) << e.Message.toStdString();
    }
}

} // namespace
