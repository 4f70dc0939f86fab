#pragma once
// The screen-mode dialog's texts, as the teacher reads them (byte for byte, the caption's
// trailing blank included), and the group names that make the screen buttons one choice.

constexpr const char* ScreenFormCaption = "屏幕控制 ";
constexpr const char* AloneBtnText = "各屏独立显示";
constexpr const char* OnlyBtnText = "仅主屏显示";
constexpr const char* SyncBtnText = "屏幕广播";
constexpr const char* CompareBtnText = "多屏对比";
constexpr const char* SubScreenBoxText = "屏幕列表";
constexpr const char* ScreenMainBtnText = "主  屏";
constexpr const char* SubScreenBtnTextPrefix = "小组屏 "; // followed by the team number
constexpr const char* OkBtnText = "确定";
constexpr const char* CancelBtnText = "取消";
constexpr const char* CloseBtnText = "关闭";
// Group names of the screen buttons: one choice at a time ("X"), or each on its own ("X" + n).
constexpr const char* SingleChoiceGroup = "X";
