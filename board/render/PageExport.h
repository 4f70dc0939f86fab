#pragma once
// Writing a page to an image file: the save commands write every page this way, and closing
// the board writes its last page back over the snapshot. An image page is drawn at its
// picture's size, a board page cropped to its strokes (ExportPlan) on its board colour and
// grid; the operations go through the same renderer as the window, so an erased area shows
// exactly the background that lies under it. Main thread only: it reads the board's shared
// resources (BoardResources.h) and the export limits, which the main thread sets.
#include "board/model/BoardPage.h"

#include <QImage>
#include <QString>

// The page as it is written. Throws AppException("指定的背景文件不存在") for an image page
// whose file is gone, and a message naming the picture when it does not decode.
QImage RenderPageForExport(const TPage& page);
// Writes image to fileName in the format of its extension ("jpg": JPEG at the codec's default
// quality). The file appears whole or not at all; throws AppException naming the file when it
// cannot be written.
void WriteImageFile(const QImage& image, const QString& fileName);
// Renders the page and writes it; nothing is written when rendering fails.
void SavePageToFile(const TPage& page, const QString& fileName);
