#include "platform/TempRoot.h"

#include <QDir>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t PrivateFolderMode = 0700;

enum class TFolderState {
    Ready,    // a folder of ours, 0700
    Unusable, // could not be made where asked (no parent, parent not writable or not a folder)
    Refused,  // something is in its place that is not a private folder of ours
};

// Creates folder (mode 0700) or accepts an existing one only when it is a real folder,
// not a link, owned by us. A group/world-accessible folder of ours is tightened.
TFolderState EnsurePrivateFolder(const QByteArray& folder) {
    if (::mkdir(folder.constData(), PrivateFolderMode) != 0 && errno != EEXIST) return TFolderState::Unusable;
    // O_NOFOLLOW | O_DIRECTORY: a link (even to a folder) or a file fails here, and every
    // check below is made on the very folder we opened.
    int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return TFolderState::Refused;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    if (ok && (st.st_mode & 07777) != PrivateFolderMode) ok = ::fchmod(fd, PrivateFolderMode) == 0;
    ::close(fd);
    return ok ? TFolderState::Ready : TFolderState::Refused;
}

} // namespace

QString PrivateTempRoot() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QString root = QDir::cleanPath(runtime) + "/rudshell";
        switch (EnsurePrivateFolder(QFile::encodeName(root))) {
        case TFolderState::Ready:
            return root + '/';
        case TFolderState::Refused:
            return {};
        case TFolderState::Unusable:
            break; // a stale or broken session variable: use <tmp>
        }
    }
    const QString root = QDir::cleanPath(QDir::tempPath()) + QString("/rudshell-%1").arg(::getuid());
    if (EnsurePrivateFolder(QFile::encodeName(root)) != TFolderState::Ready) return {};
    return root + '/';
}
