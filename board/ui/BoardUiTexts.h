#pragma once
// The board window's own texts: the toolbar's popups and the board's questions and notices.
// Chinese texts are the product's and stay byte for byte as they are.

// The clear-page question (Yes clears, No keeps the page).
constexpr const char* ClearPageQuestionText = "清屏将清除本页全部内容，且不能恢复！请确认是否继续？";
// The companion window could not be opened: no second display.
constexpr const char* NoSecondDisplayText = "意外的错误，未找到第二显示器";

// The folder chooser of the local save.
constexpr const char* ChooseSaveFolderCaption = "请选择保存图片的文件夹";

// Popup captions.
constexpr const char* PenColorCaption = "颜色";
constexpr const char* PenWidthCaption = "粗细";
constexpr const char* PenModelCaption = "笔型";
constexpr const char* EraserRectCaption = "块擦";
constexpr const char* EraserTrapCaption = "圈擦";
constexpr const char* EraserCleanCaption = "清屏";
constexpr const char* BkgCaption = "背景";
constexpr const char* GridTypeCaption = "网格类型";
constexpr const char* GridSizeCaption = "网格大小";
constexpr const char* SaveLocalCaption = "本地磁盘";
constexpr const char* SaveNetCaption = "网盘";

// Popup images that have no name table of their own.
constexpr const char* SaveLocalImageName = "SM_LOCAL";
constexpr const char* SaveNetImageName = "SM_NET";
