#pragma once
// Reading the fixed file-info block (signature 0xFEEF04BD) that carries a program's version.
// Our own executable carries one (app/VersionInfo.cpp, made from the project version);
// sibling programs may too.
#include <QString>
#include <cstdint>

struct TFixedFileInfo {
    std::uint32_t FileVersionMS = 0;
    std::uint32_t FileVersionLS = 0;
    std::uint32_t ProductVersionMS = 0;
    std::uint32_t ProductVersionLS = 0;
};

// Finds the block in the file; false when the file cannot be read or carries none.
bool ReadFixedFileInfo(const QString& file, TFixedFileInfo* info);
