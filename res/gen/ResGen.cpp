// Build-time generator of the image set: renders every image of res/ImageNames.h into
// <out-folder>/<NAME>.png and writes the resource list <qrc> that rcc compiles into rud_res.
//   rud_resgen <out-folder> <qrc>
#include "res/ImageNames.h"
#include "res/gen/Pictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rud_resgen <out-folder> <qrc>\n");
        return 2;
    }
    // Paths and fills into QImage only (no text): no application object and no display.
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString qrcPath = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "rud_resgen: cannot create %s\n", argv[1]);
        return 1;
    }
    const QDir qrcDir = QFileInfo(qrcPath).absoluteDir();

    QString qrc;
    QTextStream xml(&qrc);
    xml << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/img\">\n";
    QSet<QString> seen;
    for (const ResImageEntry& entry : ResImages) {
        const QString name = QString::fromLatin1(entry.Name.data(), qsizetype(entry.Name.size()));
        if (seen.contains(name)) {
            std::fprintf(stderr, "rud_resgen: %s listed twice\n", qPrintable(name));
            return 1;
        }
        seen.insert(name);
        QString error;
        const QImage img = RenderResImage(entry, error);
        if (img.isNull()) {
            std::fprintf(stderr, "rud_resgen: %s\n", qPrintable(error));
            return 1;
        }
        if (img.width() != entry.Width || img.height() != entry.Height) {
            std::fprintf(stderr, "rud_resgen: %s drawn at %dx%d, listed as %dx%d\n", qPrintable(name),
                         img.width(), img.height(), entry.Width, entry.Height);
            return 1;
        }
        const QString file = outDir + '/' + name + ".png";
        // Stamps keep their exact channels (white where not transparent): no premultiplying.
        const QImage out =
            img.format() == QImage::Format_ARGB32 ? img : img.convertToFormat(QImage::Format_ARGB32);
        if (!out.save(file, "PNG")) {
            std::fprintf(stderr, "rud_resgen: cannot write %s\n", qPrintable(file));
            return 1;
        }
        xml << "  <file alias=\"" << name << ".png\">" << qrcDir.relativeFilePath(file) << "</file>\n";
    }
    xml << "</qresource>\n</RCC>\n";
    xml.flush();

    QSaveFile f(qrcPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(qrc.toUtf8()) < 0 || !f.commit()) {
        std::fprintf(stderr, "rud_resgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
