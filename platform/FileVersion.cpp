#include "platform/FileVersion.h"

#include <QFile>
#include <cstring>

namespace {

constexpr std::uint32_t FixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t FixedFileInfoStructVersion = 0x00010000;
// signature, struct version, file MS/LS, product MS/LS, flags mask, flags, OS, type,
// subtype, date MS/LS
constexpr qsizetype FixedFileInfoWords = 13;
constexpr qsizetype FixedFileInfoBytes = FixedFileInfoWords * 4;

std::uint32_t ReadLe32(const uchar* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

bool ReadFixedFileInfo(const QString& file, TFixedFileInfo* info) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 size = f.size();
    if (size < FixedFileInfoBytes) return false;
    const uchar* data = f.map(0, size);
    QByteArray buffer;
    if (!data) {
        buffer = f.readAll();
        if (buffer.size() != size) return false;
        data = reinterpret_cast<const uchar*>(buffer.constData());
    }
    // The signature bytes may also occur elsewhere (e.g. as an immediate in this very
    // reader's machine code); only a block whose struct version follows counts.
    const uchar sig[4] = {0xBD, 0x04, 0xEF, 0xFE};
    const uchar* end = data + size - FixedFileInfoBytes;
    for (const uchar* p = data; p <= end;) {
        const void* hit = std::memchr(p, sig[0], size_t(end - p) + 1);
        if (!hit) break;
        p = static_cast<const uchar*>(hit);
        if (std::memcmp(p, sig, 4) == 0 && ReadLe32(p) == FixedFileInfoSignature &&
            ReadLe32(p + 4) == FixedFileInfoStructVersion) {
            if (info) {
                info->FileVersionMS = ReadLe32(p + 8);
                info->FileVersionLS = ReadLe32(p + 12);
                info->ProductVersionMS = ReadLe32(p + 16);
                info->ProductVersionLS = ReadLe32(p + 20);
            }
            return true;
        }
        ++p;
    }
    return false;
}
