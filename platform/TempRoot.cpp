#include "platform/TempRoot.h"

#include <QDir>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t PrivateFolderMode = 0700;

// Creates folder (mode 0700) or accepts an existing one only when it is a real folder,
// not a link, owned by us. A group/world-accessible folder of ours is tightened.
bool EnsurePrivateFolder(const QByteArray& folder) {
    if (::mkdir(folder.constData(), PrivateFolderMode) != 0 && errno != EEXIST) return false;
    // O_NOFOLLOW | O_DIRECTORY: a link (even to a folder) or a file fails here, and every
    // check below is made on the very folder we opened.
    int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    if (ok && (st.st_mode & 07777) != PrivateFolderMode) ok = ::fchmod(fd, PrivateFolderMode) == 0;
    ::close(fd);
    return ok;
}

} // namespace

QString PrivateTempRoot() {
    QString root;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        root = QDir::cleanPath(runtime) + "/rudshell";
    else
        root = QDir::cleanPath(QDir::tempPath()) + QString("/rudshell-%1").arg(::getuid());
    if (!EnsurePrivateFolder(QFile::encodeName(root))) return {};
    return root + '/';
}
