#include "search/internal/PrivateFiles.h"

#include "host/FileReason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace search {

namespace {

    constexpr std::array<const char*, 4> kSuffixes { "", "-wal", "-shm", "-journal" };

} // namespace

Status makePrivateDirectory(const QString& dir)
{
    const QString path = QDir::cleanPath(QDir(dir).absolutePath());
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        return fail(QStringLiteral("cannot create the directory %1 for the search index").arg(parent));
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return fail(
            QStringLiteral("cannot create the directory %1 for the search index: %2").arg(path, host::describe(errno)));
    // Opened without following a link, then checked and set through that handle: nothing to swap in between.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        // With O_DIRECTORY, Linux calls a link ENOTDIR rather than ELOOP.
        struct stat st { };
        if (error == ENOTDIR && ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            error = ELOOP;
        if (error == ELOOP)
            return fail(QStringLiteral("%1 is a symbolic link: the search index is kept only in a directory of its own")
                            .arg(path));
        if (error == ENOTDIR)
            return fail(QStringLiteral("%1 is not a directory: the search index cannot be kept there").arg(path));
        return fail(
            QStringLiteral("cannot open the directory %1 of the search index: %2").arg(path, host::describe(error)));
    }
    struct stat st { };
    Status status;
    if (::fstat(fd, &st) != 0)
        status = fail(
            QStringLiteral("cannot read the directory %1 of the search index: %2").arg(path, host::describe(errno)));
    else if (st.st_uid != ::geteuid())
        status = fail(QStringLiteral("%1 belongs to another user: the search index is not kept there").arg(path));
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        status = fail(QStringLiteral("cannot make the directory %1 of the search index private: %2")
                          .arg(path, host::describe(errno)));
    ::close(fd);
    return status;
}

Result<bool> removeForeignIndexFiles(const QString& file)
{
    bool foreign = false;
    for (const char* suffix : kSuffixes) {
        const QByteArray name = QFile::encodeName(file + QLatin1String(suffix));
        struct stat st { };
        if (::lstat(name.constData(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            return fail(QStringLiteral("cannot read %1: %2").arg(QFile::decodeName(name), host::describe(errno)));
        }
        if (S_ISDIR(st.st_mode))
            return fail(QStringLiteral("%1 is a directory").arg(QFileInfo(QFile::decodeName(name)).fileName()));
        foreign = foreign || !S_ISREG(st.st_mode) || st.st_nlink != 1;
    }
    if (!foreign)
        return false;
    for (const char* suffix : kSuffixes) {
        const QByteArray name = QFile::encodeName(file + QLatin1String(suffix));
        if (::unlink(name.constData()) != 0 && errno != ENOENT)
            return fail(QStringLiteral("cannot remove %1: %2").arg(QFile::decodeName(name), host::describe(errno)));
    }
    return true;
}

void removeIndexFiles(const QString& file)
{
    // unlink: a link goes, what it points to stays.
    for (const char* suffix : kSuffixes)
        (void)::unlink(QFile::encodeName(file + QLatin1String(suffix)).constData());
}

} // namespace search
