#pragma once
// Keysyms the end-to-end tests type, as a teacher would, through TX11Desktop::TypeKey on an
// X server of the test's own.
#include <cstdint>

namespace testutil {

constexpr std::uint32_t KeyUp = 0xff52;
constexpr std::uint32_t KeyDown = 0xff54;
constexpr std::uint32_t KeyReturn = 0xff0d;

} // namespace testutil
