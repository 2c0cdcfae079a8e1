#include "host/SafeWrite.h"

#include "host/FileName.h"
#include "host/FileReason.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

    std::atomic<unsigned> g_temporaries { 0 };

    QByteArray native(const QString& path)
    {
        return fileNameToBytes(path);
    }

    // The directory part of path with its slash ("" for a bare name) and the name after it.
    std::pair<QString, QString> split(const QString& path)
    {
        const qsizetype slash = path.lastIndexOf(u'/');
        return { path.left(slash + 1), path.mid(slash + 1) };
    }

    QString temporaryName(const QString& target, QStringView kind, unsigned n)
    {
        const auto [dir, name] = split(target);
        return dir + u'.' + name + u'.' + QString::number(::getpid()) + u'-' + QString::number(n) + u'.'
            + kind.toString();
    }

    // 0, or errno; EINVAL, ENOSYS or ENOTSUP when the file system cannot do it.
    int renameFlags(const QString& from, const QString& to, unsigned flags)
    {
#ifdef RENAME_NOREPLACE
        if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), flags) == 0)
            return 0;
        return errno;
#else
        (void)from;
        (void)to;
        (void)flags;
        return ENOSYS;
#endif
    }

    bool unsupported(int error)
    {
        return error == EINVAL || error == ENOSYS || error == ENOTSUP;
    }

    // Why the entry at path, as lstat found it, may not be replaced.
    QString reasonAgainst(const QString& path, const struct stat& st, const DirectoryCheck& acceptDirectory)
    {
        if (S_ISLNK(st.st_mode))
            return QStringLiteral("is a symbolic link");
        if (acceptDirectory) {
            if (S_ISDIR(st.st_mode))
                return acceptDirectory(path);
            return S_ISREG(st.st_mode) ? QStringLiteral("is a file, not a directory")
                                       : QStringLiteral("is not a regular file");
        }
        return notReplaceableFile(st);
    }

    void removeEntry(const QString& path, const struct stat& st)
    {
        if (S_ISDIR(st.st_mode))
            removeDirectoryOfFiles(path);
        else
            ::unlink(native(path).constData());
    }

} // namespace

int createExclusive(const QString& path, int flags, mode_t mode)
{
    return createExclusive(native(path), flags, mode);
}

int createExclusive(const QByteArray& name, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::open(name.constData(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int createAnew(const QString& path, int flags, QString* why)
{
    return createAnew(native(path), flags, why);
}

int createAnew(const QByteArray& name, int flags, QString* why)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st;
        if (::lstat(name.constData(), &st) == 0) {
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
                *why = notRegularFile(st);
                return -1;
            }
            if (::unlink(name.constData()) != 0 && errno != ENOENT) {
                *why = describe(errno);
                return -1;
            }
        } else if (errno != ENOENT) {
            *why = describe(errno);
            return -1;
        }
        const int fd = createExclusive(name, flags);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            *why = describe(errno);
            return -1;
        }
        // Something took the name between the unlink and the create: look again.
    }
    *why = describe(EEXIST);
    return -1;
}

QString notReplaceableFile(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("is a symbolic link");
    if (!S_ISREG(st.st_mode))
        return notRegularFile(st);
    if (st.st_nlink > 1)
        return QStringLiteral("has other hard links");
    return {};
}

Result<Temporary> createTemporaryFile(const QString& target, QStringView kind, const CreateFile& create)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = temporaryName(target, kind, g_temporaries++);
        const int fd = create ? create(native(path)) : createExclusive(path, O_RDWR);
        if (fd >= 0)
            return Temporary { path, fd };
        if (errno != EEXIST)
            return fail(describe(errno), ErrorKind::IO);
    }
    return fail(describe(EEXIST), ErrorKind::Exists);
}

Result<Temporary> createTemporaryDirectory(const QString& target, QStringView kind)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = temporaryName(target, kind, g_temporaries++);
        if (::mkdir(native(path).constData(), 0777) == 0)
            return Temporary { path, -1 };
        if (errno != EEXIST)
            return fail(describe(errno), ErrorKind::IO);
    }
    return fail(describe(EEXIST), ErrorKind::Exists);
}

void removeStaleTemporaries(const QString& target, QStringView kind)
{
    const auto [dir, name] = split(target);
    const QByteArray prefix = '.' + native(name) + '.';
    const QByteArray suffix = '.' + kind.toUtf8();
    DIR* d = ::opendir(dir.isEmpty() ? "." : native(dir).constData());
    if (!d)
        return;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(d)) {
        const QByteArrayView entry(e->d_name);
        if (!entry.startsWith(prefix) || !entry.endsWith(suffix) || entry.size() <= prefix.size() + suffix.size())
            continue;
        // "<pid>-<n>" between the two.
        const QByteArrayView middle = entry.sliced(prefix.size(), entry.size() - prefix.size() - suffix.size());
        const qsizetype dash = middle.indexOf('-');
        if (dash <= 0 || dash == middle.size() - 1)
            continue;
        const auto digits = [](QByteArrayView v) {
            return !v.isEmpty() && v.size() < 10
                && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!digits(middle.first(dash)) || !digits(middle.sliced(dash + 1)))
            continue;
        const qlonglong pid = middle.first(dash).toLongLong();
        if (pid <= 0 || pid == self)
            continue;
        // A process of another user answers EPERM: it is alive, and so is its file.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QString path = dir + fileNameFromBytes(entry);
        struct stat st;
        if (::lstat(native(path).constData(), &st) == 0)
            removeEntry(path, st);
    }
    ::closedir(d);
}

bool removeDirectoryOfFiles(const QString& path)
{
    const QByteArray name = native(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* e = ::readdir(d)) {
        const QByteArrayView entry(e->d_name);
        if (entry == "." || entry == "..")
            continue;
        // Not AT_REMOVEDIR: a directory inside is not ours to empty.
        if (::unlinkat(fd, e->d_name, 0) != 0)
            ok = false;
    }
    ::closedir(d);
    return ::rmdir(name.constData()) == 0 && ok;
}

int placeNew(const QString& from, const QString& to)
{
#ifdef RENAME_NOREPLACE
    const int e = renameFlags(from, to, RENAME_NOREPLACE);
    if (!unsupported(e))
        return e;
#endif
    const QByteArray f = native(from);
    const QByteArray t = native(to);
    if (::link(f.constData(), t.constData()) == 0) {
        ::unlink(f.constData());
        return 0;
    }
    if (errno != EPERM)
        return errno;
    // A directory cannot be linked: rename() takes its name only when nothing
    // is there but an empty directory, and never follows a link.
    struct stat st;
    if (::lstat(t.constData(), &st) == 0)
        return EEXIST;
    return std::rename(f.constData(), t.constData()) == 0 ? 0 : errno;
}

QString notReplaceable(const QString& path, const DirectoryCheck& acceptDirectory, bool* exists)
{
    struct stat st;
    *exists = ::lstat(native(path).constData(), &st) == 0;
    // What cannot be looked at is told by the create that follows.
    if (!*exists)
        return {};
    return reasonAgainst(path, st, acceptDirectory);
}

Status replace(const QString& from, const QString& to, const DirectoryCheck& acceptDirectory)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st;
        if (::lstat(native(to).constData(), &st) != 0) {
            if (errno != ENOENT)
                return fail(describe(errno), ErrorKind::IO);
            const int e = placeNew(from, to);
            if (e != EEXIST)
                return e ? fail(describe(e), ErrorKind::IO) : Status {};
            continue; // something took the name: look at it
        }
        if (const QString why = reasonAgainst(to, st, acceptDirectory); !why.isEmpty())
            return fail(why, ErrorKind::NotAFile);
#ifdef RENAME_EXCHANGE
        const int e = renameFlags(from, to, RENAME_EXCHANGE);
        if (e == 0) {
            // What was at to is at from now, looked at again: it may have changed since.
            struct stat old;
            const bool seen = ::lstat(native(from).constData(), &old) == 0;
            QString why = seen ? reasonAgainst(from, old, acceptDirectory) : describe(errno);
            if (!why.isEmpty()) {
                renameFlags(from, to, RENAME_EXCHANGE);
                return fail(why, seen ? ErrorKind::NotAFile : ErrorKind::IO);
            }
            removeEntry(from, old);
            return {};
        }
        if (e == ENOENT)
            continue;
        if (!unsupported(e))
            return fail(describe(e), ErrorKind::IO);
#endif
        // No exchange here: a file is renamed over what was checked a moment ago.
        if (!acceptDirectory) {
            if (std::rename(native(from).constData(), native(to).constData()) != 0)
                return fail(describe(errno), ErrorKind::IO);
            return {};
        }
        // A directory takes the name of a full one only once that has gone aside.
        const QString aside = temporaryName(to, u"old", g_temporaries++);
        if (std::rename(native(to).constData(), native(aside).constData()) != 0)
            return fail(describe(errno), ErrorKind::IO);
        struct stat old;
        const bool seen = ::lstat(native(aside).constData(), &old) == 0;
        const QString why = seen ? reasonAgainst(aside, old, acceptDirectory) : describe(errno);
        const int placed = why.isEmpty() ? placeNew(from, to) : 0;
        if (!why.isEmpty() || placed) {
            std::rename(native(aside).constData(), native(to).constData());
            if (!why.isEmpty())
                return fail(why, seen ? ErrorKind::NotAFile : ErrorKind::IO);
            return fail(describe(placed), placed == EEXIST ? ErrorKind::Exists : ErrorKind::IO);
        }
        removeEntry(aside, old);
        return {};
    }
    return fail(describe(EEXIST), ErrorKind::Exists);
}

} // namespace host
