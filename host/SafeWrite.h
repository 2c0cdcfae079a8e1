#pragma once

#include "host/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <sys/stat.h>

// How every file the program writes by name is put there: never through a
// symbolic link, never into a file with other hard links, never over a FIFO,
// a device, a socket or a directory it did not make, and without a window
// between a check and the use of the name.
namespace host {

// Creates path as a new regular file, open with flags (O_RDWR or O_WRONLY, more
// may be added); fails when anything, a link too, has the name. -1 with errno set.
int createExclusive(const QString& path, int flags, mode_t mode = 0666);
// The same for the name's bytes, as host/FileName.h makes them.
int createExclusive(const QByteArray& nativePath, int flags, mode_t mode = 0666);

// Creates path anew: a regular file or a link (of any kind) that has the
// name is removed, never followed nor written into; a directory, a FIFO, a
// device or a socket is left and refused. -1 with *why set when it cannot.
int createAnew(const QString& path, int flags, QString* why);
int createAnew(const QByteArray& nativePath, int flags, QString* why);

// Why the entry lstat described may not be written over; empty when it is a
// regular file of its own (one link, not a symbolic link).
QString notReplaceableFile(const struct stat& st);

// A temporary beside target, named ".NAME.<pid>-<n>.KIND" so that a later run
// can tell whether the process that made it is gone.
struct Temporary {
    QString path;
    int fd = -1; // -1 for a directory
};
// create makes the file exclusively (as createExclusive does, by default): the
// engine's own calls go through its file seam.
using CreateFile = std::function<int(const QByteArray& nativePath)>;
[[nodiscard]] Result<Temporary> createTemporaryFile(
    const QString& target, QStringView kind, const CreateFile& create = {});
// The same as a directory, made with the umask's permissions.
[[nodiscard]] Result<Temporary> createTemporaryDirectory(const QString& target, QStringView kind);

// Removes the temporaries of this kind beside target whose process is gone.
void removeStaleTemporaries(const QString& target, QStringView kind);

// Removes a directory that holds files only (and the files): symbolic links
// in it are removed, not followed. False when it cannot all go.
bool removeDirectoryOfFiles(const QString& path);

// Gives the file or directory at from the name to, where nothing is: 0, or
// the errno (EEXIST when something has taken the name meanwhile).
int placeNew(const QString& from, const QString& to);

// Gives from the name to, over a regular file of its own; with acceptDirectory
// (from is a directory), over a directory that acceptDirectory finds nothing
// against instead. What was there is removed. The reason of a refusal says
// what lies at to: "is a link", "has other links", "is not a regular file", …
using DirectoryCheck = std::function<QString(const QString& path)>;
[[nodiscard]] Status replace(const QString& from, const QString& to, const DirectoryCheck& acceptDirectory = {});

// Why what lies at path may not be replaced (as replace() would say); empty
// when it may be, or when nothing is there (or it cannot be looked at).
// *exists tells, from the same look, whether anything is there.
QString notReplaceable(const QString& path, const DirectoryCheck& acceptDirectory, bool* exists);

} // namespace host
