#pragma once
// The texts of the layer every subsystem stands on. Texts in Chinese are the product's
// messages and stay byte for byte as they are.

// GetTempDir when the private temporary root cannot be had.
constexpr const char* TempDirFailedText = "构建临时文件目录失败";
// LoadResBitmap when the named image is not among the program's resources (%1: the name).
constexpr const char* ResourceNotFoundText = "Resource %1 not found";

// The notice a second copy of the program shows before it ends.
constexpr const char* SecondInstanceText = "您已经起动了本程序!";
constexpr const char* SecondInstanceCaption = "提醒：禁止多次运行。";

// Settings file, in the program's folder.
constexpr const char* SysConfigFileName = "Vimbel.bin";
// Settings failures; %1 is always the file.
constexpr const char* SysConfigOpenFailedText = "%1: cannot be read: %2";
constexpr const char* SysConfigParseFailedText = "%1: line %2, column %3: %4";
constexpr const char* SysConfigNotIntegerText = "%1: the value \"%3\" of %2 is not a 32-bit integer";
