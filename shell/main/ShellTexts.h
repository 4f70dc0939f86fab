#pragma once
// The hidden main form's own texts and places: the tray icon and its menu, where the tray
// menu and the bar go, and when the siblings are launched. Its window identity and the
// commands the sibling programs send it are part of the suite's contract (core/Suite.h).
#include "core/Suite.h"

// The tray menu opens this many logical pixels above the pointer.
constexpr int TrayMenuAbovePointerLogical = 60;

// BAR_ABOVE_CONSOLE: this many logical pixels above the work area's bottom.
constexpr int BarAboveConsoleLogical = 181;

// The tray icon and its menu.
constexpr const char* TrayTipText = "沐知桥";
constexpr const char* AboutMiText = "关于...";
constexpr const char* ExitMiText = "退出";

// The start-up worker waits this long before it launches the siblings.
constexpr int StartupDelayMs = 100;

// The update service. Its host is the deployment's: the one that answered the version list.
// Installers are fetched from the base path + the list's "file" text, as it stands.
constexpr const char* UpgradeBasePath = "/app/room/";
constexpr int UpgradeHttpStatusOk = 200;
// Reply types, compared case-sensitively with the first item of the content type.
constexpr const char* UpgradeListMimeType = "application/json";
constexpr const char* UpgradeInstallerMimeType = "application/octet-stream";
// The version list's members.
constexpr const char* UpgradeKeyVersion = "v";
constexpr const char* UpgradeKeyFile = "file";
constexpr const char* UpgradeKeyDetail = "detail";
// The installer, saved in the program's folder.
constexpr const char* UpgradeInstallerName = "upgrade.exe";
// The offer; its three "%s" take, in order, the installed version, the newest version and
// the change notes (each line followed by "\r\n"), all shown as they stand.
constexpr const char* UpgradeOfferFormat =
    "发现新版本！是否立刻升级？\n  本地版本号: %s\n  服务器版本号: %s\n\n升级详情:\n  %s\n\n"
    "注意:如果本软件所在的计算机安装了“磁盘还原”系统，需要关闭“磁盘还原”功能后再运行升级程序！";
// The installer could not be written (the framework's own wording of a failed file creation).
constexpr const char* CannotCreateFileFormat = "Cannot create file \"%1\". %2";

// The about box.
constexpr const char* AboutCaption = "关于";
constexpr const char* AboutTitleText = "关于沐知桥";
// Two blanks after the name.
constexpr const char* AboutSloganText = "沐知桥  让科技为教育服务";
// The maker's service line, notice and web page, as the deployment's maker gives them.
constexpr const char* AboutServiceText = "技术支持：请联系您的服务商";
constexpr const char* AboutNoticeText = "沐知桥 课堂教学系统";
constexpr const char* AboutMakerPage = "https://www.rudsuite.org/";
// Version lines: label (colon and one blank) + the file's version, "" without one.
constexpr const char* AboutShellLabel = "沐知桥Shell: ";
constexpr const char* AboutRoomLabel = "沐知桥Class: ";
constexpr const char* AboutZoairLabel = "沐知桥流媒体服务: ";
constexpr const char* AboutQuadrixLabel = "沐知桥多视窗演示系统: ";
