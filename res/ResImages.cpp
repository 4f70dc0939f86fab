#include "res/ResImages.h"

#include "res/ImageNames.h"

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace; it refers to the initialiser that rcc
// wrote for the generated rud_images.qrc, which links that object file in.
static void RegisterImages() {
    Q_INIT_RESOURCE(rud_images);
}

void InitResImages() {
    static std::once_flag once;
    std::call_once(once, RegisterImages);
}

QString ResImagePath(std::string_view name) {
    QString path;
    path.reserve(int(ResImagePrefix.size() + name.size() + ResImageSuffix.size()));
    path += QLatin1String(ResImagePrefix.data(), qsizetype(ResImagePrefix.size()));
    path += QLatin1String(name.data(), qsizetype(name.size()));
    path += QLatin1String(ResImageSuffix.data(), qsizetype(ResImageSuffix.size()));
    return path;
}
