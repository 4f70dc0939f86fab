#pragma once
// Logical units (the framework's, as the forms are laid out) to physical pixels.
// physical = logical * scale / 100, truncated toward zero.
inline int ToPhysical(int logical, int scalePercent) {
    return logical * scalePercent / 100;
}
inline double ToPhysicalF(double logical, int scalePercent) {
    return logical * scalePercent / 100.0;
}
// physical -> logical (the inverse, truncated toward zero).
inline int ToLogical(int physical, int scalePercent) {
    return scalePercent > 0 ? physical * 100 / scalePercent : physical;
}
