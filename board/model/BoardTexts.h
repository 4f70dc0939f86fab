#pragma once
// The board's own texts and names. Texts in Chinese are the product's messages and stay
// byte for byte as they are.

// OpenBoard with a file name that does not exist.
constexpr const char* BackgroundMissingText = "指定的背景不存在";
// ShowPage with an index outside the page list.
constexpr const char* PageMissingText = "指定的批注或黑板不存在";
// An image page whose file is gone, or an image that could not be copied into the board folder.
constexpr const char* BackgroundFileMissingText = "指定的背景文件不存在";
// An image file that exists but decodes to nothing (%1: the file).
constexpr const char* BackgroundUnreadableText = "%1: not a readable image";
// An exported page that could not be written (%1: the file, %2: why).
constexpr const char* PageWriteFailedText = "%1: the page image could not be written (%2)";

// Sub-folder of the private temporary root that holds the copies of opened images.
constexpr const char* BoardDirName = "Board";
// Sub-folder of the private temporary root that holds the pages handed to the Room program.
constexpr const char* SaveDirName = "Save";
