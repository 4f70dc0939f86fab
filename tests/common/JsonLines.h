#pragma once
// Reading the JSON-lines logs the programs under test write: fakewin's message log, the
// dialog log of the shell (RUD_DIALOG_LOG) and the like. One line, one JSON object; blank
// lines (the rest after the last newline) are not lines.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <vector>

namespace testutil {

// The non-blank lines of file as written (empty when it cannot be read).
QList<QByteArray> ReadLogLines(const QString& file);
// Those lines parsed (a line that is no JSON object reads as an empty object).
std::vector<QJsonObject> ReadJsonLines(const QString& file);

} // namespace testutil
