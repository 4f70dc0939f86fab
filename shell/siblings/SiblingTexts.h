#pragma once
// Texts of the sibling start-up. They are the product's messages and stay byte for byte.

// A streaming module that is present but did not start. "&" is part of the text.
constexpr const char* ZoairStartFailedText = "没有找到直播&投屏模块，请与技术人员联系！";
