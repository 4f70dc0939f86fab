#pragma once
// Files and folders: the program's folder, private temporary folders, emptying a folder,
// file sizes and versions, GUID names for new files.
#include <QString>
#include <cstdint>

// Folder of the executable, ending in '/'; "/./" collapsed to "/".
QString GetAppPath();
// Collapses every "/./" of a folder text to "/" (GetAppPath's rule, testable alone).
QString CollapseDotSegments(QString folder);
// <private temp root><name>/, created when missing. Throws AppException("构建临时文件目录失败")
// when the private root cannot be had.
QString GetTempDir(const QString& name);
// Deletes everything inside folder, keeps the folder; never follows a link.
void EmptyDirectory(const QString& folder);
// Size in bytes; -1 when the status cannot be read.
std::int64_t GetFileSize64(const QString& fileName);
// A new GUID: 36 upper-case characters, groups 8-4-4-4-12, no braces.
QString NewGuidString();
// "major.minor.build.revision" of a program's version block; false and "" without one.
bool GetFileVersionText(const QString& fileName, QString& text);
