#pragma once
// The bar's own texts: the prompts shown when a sibling program is not running, and the
// error of a desktop snapshot that cannot be written.

constexpr const char* QuadrixMissingText =
    "沐知桥多视窗程序未启动，可能是出现错误后退出了。\n是否要启动多视窗程序？";
constexpr const char* RoomMissingText =
    "沐知桥互动教学程序未启动，可能是出现错误后退出了。\n是否要启动互动教学程序？";
// %1: the file.
constexpr const char* SnapshotWriteFailedText = "%1: cannot be written";
