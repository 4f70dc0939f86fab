#pragma once
// Files that carry a program version the way the suite's programs do: a fixed file-info
// block (signature 0xFEEF04BD, struct version 1.0, file and product version) somewhere
// inside, here after a few bytes of filler.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <initializer_list>

namespace testutil {

// Writes path carrying major.minor.build.revision; false when it cannot be written.
inline bool WriteVersionedFile(const QString& path, int major, int minor, int build, int revision) {
    const auto le = [](std::initializer_list<std::uint32_t> words) {
        QByteArray bytes;
        for (std::uint32_t w : words)
            for (int i = 0; i < 4; ++i)
                bytes += char((w >> (8 * i)) & 0xFF);
        return bytes;
    };
    const std::uint32_t ms = std::uint32_t(major) << 16 | std::uint32_t(minor);
    const std::uint32_t ls = std::uint32_t(build) << 16 | std::uint32_t(revision);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes =
        QByteArray("MZ program ") + le({0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 4, 1, 0, 0, 0});
    return f.write(bytes) == bytes.size();
}

} // namespace testutil
