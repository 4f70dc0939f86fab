#pragma once
// The shell core's own texts and the window names it looks for. Texts in Chinese are the
// product's messages and stay byte for byte as they are.

// GetTempDir when the private temporary root cannot be had.
constexpr const char* TempDirFailedText = "构建临时文件目录失败";
// LoadResBitmap when the named image is not among the program's resources (%1: the name).
constexpr const char* ResourceNotFoundText = "Resource %1 not found";

// Windows the desktop snapshot keeps out of the picture.
constexpr const char* BrowserWindowClass = "FMTMainBrowserForm";
constexpr const char* BarWindowClass = "FMTBtnForm";
constexpr const char* BarWindowCaption = "按钮窗口";

// The multi-window console: ForceForeground acts only while it exists.
constexpr const char* ConsoleWindowClass = "FMTStationForm";
constexpr const char* ConsoleWindowCaption = "多视窗控制台";

// Settings file, in the program's folder.
constexpr const char* SysConfigFileName = "Vimbel.bin";
// Settings failures; %1 is always the file.
constexpr const char* SysConfigOpenFailedText = "%1: cannot be read: %2";
constexpr const char* SysConfigParseFailedText = "%1: line %2, column %3: %4";
constexpr const char* SysConfigNotIntegerText = "%1: the value \"%3\" of %2 is not a 32-bit integer";
