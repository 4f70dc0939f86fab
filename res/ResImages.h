#pragma once
// The compiled-in image set (names and sizes in res/ImageNames.h).
#include <QString>
#include <string_view>

// Registers the image resources with Qt. They live in a static library, so nothing would pull
// them into a program that only names them by path: every program that loads an image calls
// this once before the first load (further calls do nothing).
void InitResImages();

// ":/img/<name>.png", the resource path of a named image.
QString ResImagePath(std::string_view name);
