/*
 * Splits a log file on newlines and keeps each line that is not blank, as written. The JSON reader
 * parses every kept line on its own.
 */
#include "tests/common/JsonLines.h"

#include <QFile>
#include <QJsonDocument>

namespace testutil {

QList<QByteArray> ReadLogLines(const QString& file) {
    QList<QByteArray> lines;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) lines.push_back(line);
    return lines;
}

std::vector<QJsonObject> ReadJsonLines(const QString& file) {
    std::vector<QJsonObject> objects;
    for (const QByteArray& line : ReadLogLines(file))
        objects.push_back(QJsonDocument::fromJson(line).object());
    return objects;
}

} // namespace testutil
