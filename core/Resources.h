#pragma once
// Images compiled into the program, by name.
#include <QImage>
#include <QString>

// A named image from the program's resources (":/img/<name>.png"; the image set registers
// them, InitResImages); throws AppException naming it when missing.
QImage LoadResBitmap(const QString& name);
