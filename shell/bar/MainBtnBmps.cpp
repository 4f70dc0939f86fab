#include "shell/bar/MainBtnBmps.h"

#include "core/Resources.h"

QImage MainBtnBmps[MainBtnCount][MainBtnStateCount];

namespace {

// Bar asset sets from the largest step down.
constexpr TAssetStep BarAssetSteps[] = {{300, "_30"}, {200, "_20"}, {150, "_15"}};

} // namespace

QString BarAssetSuffix(int scalePercent) {
    return AssetSuffix(BarAssetSteps, scalePercent);
}

QString MainBtnResName(int button, int state, const QString& suffix) {
    return QString::fromUtf8(MainBtnNames[button]) + suffix + QString::fromUtf8(MainBtnStateNames[state]);
}

void LoadMainBtnBmps(int scalePercent) {
    const QString suffix = BarAssetSuffix(scalePercent);
    // Load all first: a missing one leaves the table as it was.
    QImage loaded[MainBtnCount][MainBtnStateCount];
    for (int button = 0; button < MainBtnCount; ++button)
        for (int state = 0; state < MainBtnStateCount; ++state)
            loaded[button][state] = LoadResBitmap(MainBtnResName(button, state, suffix));
    for (int button = 0; button < MainBtnCount; ++button)
        for (int state = 0; state < MainBtnStateCount; ++state)
            MainBtnBmps[button][state] = loaded[button][state];
}
