/*
 * Builds a folder that lets nobody but its owner make files, yet holds one file that every user
 * may write. It also switches the calling thread's file-system user away from root, so those
 * permission bits hold even for root.
 */
#include "tests/common/LockedFolder.h"

#include <QFile>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testutil {

namespace {

constexpr uid_t UnprivilegedUid = 65534; // "nobody"
constexpr QFileDevice::Permissions Everyone = QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther | QFileDevice::ExeOwner |
                                              QFileDevice::ExeGroup | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions OwnerWrites = Everyone | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions AllWrite = QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther | QFileDevice::WriteOwner |
                                              QFileDevice::WriteGroup | QFileDevice::WriteOther;

} // namespace

TLockedFolder::TLockedFolder(const QString& parent, const QString& fileName, const QByteArray& content)
    : Folder(parent + "/locked/"), Name(fileName) {
    // The parent gets read and search rights for everyone, so the unprivileged user can reach the
    // folder inside it.
    QFile::setPermissions(parent, OwnerWrites);
    ::mkdir(QFile::encodeName(Folder).constData(), 0755);
    // The file is written while the folder still allows the owner to write; only afterwards are
    // the folder's rights lowered.
    QFile file(FilePath());
    if (file.open(QIODevice::WriteOnly)) file.write(content);
    file.close();
    // Write access for everyone lets the unprivileged user write over the file in place.
    QFile::setPermissions(FilePath(), AllWrite);
    // With no write bit on the folder, no user can add a new file to it.
    QFile::setPermissions(Folder, Everyone);
}

TLockedFolder::~TLockedFolder() {
    QFile::setPermissions(Folder, OwnerWrites);
}

QByteArray TLockedFolder::FileContent() const {
    QFile file(FilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

TWithoutRootOverride::TWithoutRootOverride() {
    // setfsuid answers with the previous value whether or not it switched; asking again tells.
    Previous = uid_t(::setfsuid(UnprivilegedUid));
    // Switched is true when the second call reports the unprivileged uid, which shows the first
    // call took effect. It is also true when the process is not root, because there is then no
    // root override to drop.
    Switched = uid_t(::setfsuid(UnprivilegedUid)) == UnprivilegedUid || ::geteuid() != 0;
}

TWithoutRootOverride::~TWithoutRootOverride() {
    ::setfsuid(Previous);
}

} // namespace testutil
