#pragma once
// The picture behind every image name: one drawing per picture, rendered at the size the
// manifest asks for, so each scale set comes from the same source.
#include "res/ImageNames.h"

#include <QImage>
#include <QString>

// The image of entry at entry's size; a null image and a message in error for a name
// that no picture serves.
QImage RenderResImage(const ResImageEntry& entry, QString& error);
