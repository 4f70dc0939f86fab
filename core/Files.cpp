#include "core/Files.h"

#include "core/CoreTexts.h"
#include "platform/FileVersion.h"
#include "platform/Guard.h"
#include "platform/TempRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Deletes every entry of the open folder dirFd. Sub-folders are opened without following
// links, so a link (to a folder or a file) is removed as an entry and its target stays.
void EmptyDirectoryAt(int dirFd) {
    DIR* dir = fdopendir(dirFd); // takes ownership of dirFd
    if (!dir) {
        close(dirFd);
        return;
    }
    // Collect first: removing entries while reading the folder may skip some.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int fd = dirfd(dir);
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            // A read-only folder does not protect its content from deletion (as on the
            // system this shell comes from); give ourselves the rights to empty it.
            if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmod(sub, st.st_mode | S_IRWXU);
            EmptyDirectoryAt(sub);
            unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(fd, name.c_str(), 0);
        }
    }
    closedir(dir);
}

} // namespace

QString CollapseDotSegments(QString folder) {
    const QString dotSegment = QStringLiteral("/./");
    qsizetype at;
    while ((at = folder.indexOf(dotSegment)) >= 0)
        folder.remove(at + 1, 2);
    return folder;
}

QString GetAppPath() {
    return CollapseDotSegments(QCoreApplication::applicationDirPath() + u'/');
}

QString GetTempDir(const QString& name) {
    const QString root = PrivateTempRoot();
    if (root.isEmpty()) throw AppException(QString::fromUtf8(TempDirFailedText));
    const QString folder = root + name + u'/';
    // A failed creation shows up later, when the folder is used.
    if (!QDir(folder).exists()) QDir().mkpath(folder);
    return folder;
}

void EmptyDirectory(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return; // missing (or not a folder): nothing to empty
    EmptyDirectoryAt(fd);
}

std::int64_t GetFileSize64(const QString& fileName) {
    struct stat st {};
    if (fileName.isEmpty() || stat(QFile::encodeName(fileName).constData(), &st) != 0) return -1;
    return std::int64_t(st.st_size);
}

QString NewGuidString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool GetFileVersionText(const QString& fileName, QString& text) {
    text.clear();
    TFixedFileInfo info;
    if (!ReadFixedFileInfo(fileName, &info)) return false;
    text = QStringLiteral("%1.%2.%3.%4")
               .arg(info.FileVersionMS >> 16)
               .arg(info.FileVersionMS & 0xFFFF)
               .arg(info.FileVersionLS >> 16)
               .arg(info.FileVersionLS & 0xFFFF);
    return true;
}
