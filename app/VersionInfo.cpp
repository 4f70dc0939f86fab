// The fixed file-info block of this executable: the same layout as the version resource of
// the suite's other programs, so one reader (ReadFixedFileInfo) finds every version.
#include <cstdint>

#ifndef RUD_VERSION_MAJOR
#error "RUD_VERSION_MAJOR and friends come from the project version (app/CMakeLists.txt)"
#endif

namespace {
constexpr std::uint32_t VersionMS =
    (std::uint32_t(RUD_VERSION_MAJOR) << 16) | std::uint32_t(RUD_VERSION_MINOR);
constexpr std::uint32_t VersionLS =
    (std::uint32_t(RUD_VERSION_PATCH) << 16) | std::uint32_t(RUD_VERSION_TWEAK);
constexpr std::uint32_t FileFlagsMask = 0x3F;
constexpr std::uint32_t FileOsNtWindows32 = 0x00040004;
constexpr std::uint32_t FileTypeApp = 1;
} // namespace

// `used` keeps the compiler from dropping it; as an object linked straight into the
// executable (not from a library) the linker keeps it too.
extern "C" __attribute__((used, aligned(4))) const std::uint32_t RudFixedFileInfo[13] = {
    0xFEEF04BD, // signature
    0x00010000, // struct version
    VersionMS,  // file version
    VersionLS,
    VersionMS, // product version
    VersionLS,
    FileFlagsMask,
    0, // flags
    FileOsNtWindows32,
    FileTypeApp,
    0, // subtype
    0, // date
    0,
};
