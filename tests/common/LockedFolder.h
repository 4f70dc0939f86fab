#pragma once
// A folder in which no new file can be made while one file in it can still be written over in
// place, as on a share the teacher may only update. Tests run as root too, and root makes
// files anywhere: TWithoutRootOverride drops that override for the calling thread alone (its
// file-system user becomes an unprivileged one), so the folder's permissions count.
#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace testutil {

class TLockedFolder {
public:
    // Makes parent + "/locked/" holding fileName with content; parent is opened to others so
    // an unprivileged user can reach the folder.
    TLockedFolder(const QString& parent, const QString& fileName, const QByteArray& content);
    // Opens the folder again, so its temporary parent can be removed.
    ~TLockedFolder();
    TLockedFolder(const TLockedFolder&) = delete;
    TLockedFolder& operator=(const TLockedFolder&) = delete;

    QString Path() const { return Folder; } // ends with '/'
    QString FilePath() const { return Folder + Name; }
    QByteArray FileContent() const;

private:
    QString Folder;
    QString Name;
};

// For its lifetime the calling thread works on files as an unprivileged user. Check Active():
// false when the switch could not be made.
class TWithoutRootOverride {
public:
    TWithoutRootOverride();
    ~TWithoutRootOverride();
    TWithoutRootOverride(const TWithoutRootOverride&) = delete;
    TWithoutRootOverride& operator=(const TWithoutRootOverride&) = delete;
    bool Active() const { return Switched; }

private:
    uid_t Previous = 0;
    bool Switched = false;
};

} // namespace testutil
