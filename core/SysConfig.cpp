#include "core/SysConfig.h"

#include "core/BoardEnums.h"
#include "core/CoreTexts.h"
#include "core/Files.h"
#include "platform/Guard.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

TSysConfig* SysConfig = nullptr;

namespace {

// What a file that exists but leaves an attribute out gets (they differ from the member
// defaults, which hold when there is no file at all).
constexpr int FileMaxWidthDefault = 5760;
constexpr int FileMaxHeightDefault = 3240;
constexpr int FilePenModelDefault = 0;

class TRootAttributes {
public:
    TRootAttributes(QString fileName, QXmlStreamAttributes attributes)
        : FileName(std::move(fileName)), Attributes(std::move(attributes)) {}

    bool Bool(const QString& key) const {
        // Only the exact word counts; "True" or "1" do not.
        return Attributes.hasAttribute(key) && Attributes.value(key) == QLatin1String("true");
    }

    int Int(const QString& key, int absent) const {
        if (!Attributes.hasAttribute(key)) return absent;
        const QString text = Attributes.value(key).toString();
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        if (!ok) throw AppException(QString::fromUtf8(SysConfigNotIntegerText).arg(FileName, key, text));
        return value;
    }

private:
    QString FileName;
    QXmlStreamAttributes Attributes;
};

// The document element's attributes. The whole document is read: a file that goes wrong
// after the root's start tag is as unreadable as one that goes wrong before it.
QXmlStreamAttributes ReadRootAttributes(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(QString::fromUtf8(SysConfigOpenFailedText).arg(fileName, file.errorString()));
    QXmlStreamReader reader(&file);
    QXmlStreamAttributes root;
    bool haveRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && !haveRoot) {
            root = reader.attributes();
            haveRoot = true;
        }
    }
    if (reader.hasError())
        throw AppException(QString::fromUtf8(SysConfigParseFailedText)
                               .arg(fileName)
                               .arg(reader.lineNumber())
                               .arg(reader.columnNumber())
                               .arg(reader.errorString()));
    return root;
}

void ReplaceOutOfRange(int& value, int count, int replacement) {
    if (value < 0 || value >= count) value = replacement;
}

} // namespace

TSysConfig::TSysConfig(const QString& fileName) {
    // Only a regular file (or a link to one) holds settings. A folder, a pipe or a device of
    // that name is no settings file: the member defaults stand, and a pipe never blocks start-up.
    if (!QFileInfo(fileName).isFile()) return;
    const TRootAttributes root(fileName, ReadRootAttributes(fileName));
    autoEnter = root.Bool(QStringLiteral("autoEnter"));
    maxWidth = root.Int(QStringLiteral("maxWidth"), FileMaxWidthDefault);
    maxHeight = root.Int(QStringLiteral("maxHeight"), FileMaxHeightDefault);
    bkg = root.Int(QStringLiteral("bkg"), 0);
    penColor = root.Int(QStringLiteral("penColor"), 0);
    penWidth = root.Int(QStringLiteral("penWidth"), 0);
    penModel = root.Int(QStringLiteral("penModel"), FilePenModelDefault);
    gridType = root.Int(QStringLiteral("gridType"), 0);
    gridSize = root.Int(QStringLiteral("gridSize"), 0);
    marginRight = root.Int(QStringLiteral("marginRight"), 0);
    marginBottom = root.Int(QStringLiteral("marginBottom"), 0);

    // The board indexes its tables with these: a value it has no entry for counts as absent.
    ReplaceOutOfRange(bkg, BkgKindCount, 0);
    ReplaceOutOfRange(penColor, PenColorCount, 0);
    ReplaceOutOfRange(penWidth, PenWidthCount, 0);
    ReplaceOutOfRange(penModel, PenModelCount, FilePenModelDefault);
    ReplaceOutOfRange(gridType, GridTypeCount, 0);
    ReplaceOutOfRange(gridSize, GridSizeCount, 0);
    if (maxWidth <= 0) maxWidth = FileMaxWidthDefault;
    if (maxHeight <= 0) maxHeight = FileMaxHeightDefault;
}

QString TSysConfig::DefaultFileName() {
    return GetAppPath() + QString::fromUtf8(SysConfigFileName);
}
