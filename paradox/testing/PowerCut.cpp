/*
 * Plays a power cut on one directory. A backend passes the engine's calls on to the real file
 * system and keeps, for each file, the content its last fsync covered and the changes made since;
 * names are kept the same way and wait for a sync of the directory. Changes and syncs there are
 * numbered as events, and from the chosen one on they all fail with EIO. restore() then draws one
 * state the disk could be in and writes it to another directory. The PowerCut object must exist
 * before the files are opened, since descriptors it did not see opened pass through unrecorded.
 */
#include "paradox/testing/PowerCut.h"

#include "paradox/internal/FileBackend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace paradox::testing {

namespace {

    // Torn writes are split at multiples of this offset in the file, not in the write.
    constexpr qint64 kSector = 512;

    struct Change {
        bool truncate = false;
        qint64 at = 0; // the offset written, or the size cut to
        QByteArray bytes;
    };

    // The range from..to counts within the change's own bytes, not within the file; a truncation
    // ignores it.
    void apply(QByteArray& file, const Change& c, qint64 from, qint64 to)
    {
        if (c.truncate) {
            file.resize(c.at);
            return;
        }
        // A write can arrive though the one before it was lost. With 1000 bytes in the file and
        // bytes 0 to 512 of a write at 2048, the file grows to 2560 and the gap from 1000 reads as
        // zeros.
        if (file.size() < c.at + to)
            file.resize(c.at + to, '\0');
        std::memcpy(file.data() + c.at + from, c.bytes.constData() + from, size_t(to - from));
    }

    // The pending changes stay in the order they were made, and an fsync of the file folds them
    // into durable.
    struct FileState {
        QByteArray durable;
        std::vector<Change> pending;
    };

    // A rename carries no inode: it moves whatever file the old name stands for when the change is
    // applied.
    struct NameChange {
        enum Kind { Link, Unlink, Rename } kind;
        QString name;
        QString to; // Rename
        std::uint64_t file = 0; // Link
    };

} // namespace

// The lock is held across the system call too, so changes are recorded in the order the file
// system got them, even when the engine writes from a second thread.
class PowerCut::Backend final : public FileBackend {
public:
    explicit Backend(const QString& dir)
        : m_dir(QFileInfo(dir).absoluteFilePath())
    {
        // What lies in the directory at the start is taken as already on disk, names and contents
        // alike.
        for (const QFileInfo& fi : QDir(m_dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            struct stat st { };
            if (::stat(QFile::encodeName(fi.absoluteFilePath()).constData(), &st) != 0)
                continue;
            QFile f(fi.absoluteFilePath());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // Files are known by inode, so their content and pending changes stay with them
            // through a rename.
            m_files[st.st_ino].durable = f.readAll();
            m_names[fi.fileName()] = st.st_ino;
        }
    }

    int open(const char* path, int flags, mode_t mode) override
    {
        std::lock_guard lock(m_mutex);
        const QString name = watched(path);
        if (flags & O_CREAT) {
            // Counted before the system call, so a refused create leaves no file behind.
            if (const int e = name.isEmpty() ? 0 : change())
                return lost(e);
        }
        const int fd = system().open(path, flags, mode);
        if (fd < 0)
            return fd;
        struct stat st { };
        if (::fstat(fd, &st) != 0)
            return fd;
        if (S_ISDIR(st.st_mode)) {
            // Only the watched directory's own descriptor is kept, as its fsync is what makes the
            // names durable.
            if (QFileInfo(QFile::decodeName(path)).absoluteFilePath() == m_dir)
                m_dirs.push_back(fd);
            return fd;
        }
        if (name.isEmpty() || !S_ISREG(st.st_mode))
            return fd;
        if (flags & O_CREAT) {
            // A fresh state also replaces what a deleted file with the same, reused inode number
            // left here. The name waits for the directory's sync, so a file that was itself synced
            // can still be missing after the cut.
            m_files[st.st_ino] = FileState {};
            m_pendingNames.push_back({ NameChange::Link, name, {}, st.st_ino });
        } else if (!m_files.count(st.st_ino)) {
            // Made behind the watch: as on disk.
            QFile f(QFile::decodeName(path));
            if (f.open(QIODevice::ReadOnly))
                m_files[st.st_ino].durable = f.readAll();
        }
        m_fds[fd] = st.st_ino;
        return fd;
    }

    int close(int fd) override
    {
        std::lock_guard lock(m_mutex);
        // The system hands out closed descriptor numbers again; a stale entry would charge another
        // file's writes to this one.
        m_fds.erase(fd);
        std::erase(m_dirs, fd);
        return system().close(fd);
    }

    ssize_t pread(int fd, void* out, size_t len, off_t offset) override { return system().pread(fd, out, len, offset); }

    ssize_t pwritev(int fd, const iovec* iov, int count, off_t offset) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_fds.find(fd);
        if (it == m_fds.end())
            return system().pwritev(fd, iov, count, offset);
        if (const int e = change())
            return lost(e);
        const ssize_t n = system().pwritev(fd, iov, count, offset);
        if (n > 0) {
            Change c;
            c.at = offset;
            // Only what the system took is recorded. If it wrote 700 bytes of two pieces of 512,
            // the copy is 512 and then 188.
            for (int i = 0; i < count && c.bytes.size() < n; ++i)
                c.bytes.append(static_cast<const char*>(iov[i].iov_base),
                    qsizetype(std::min<qint64>(qint64(iov[i].iov_len), n - c.bytes.size())));
            m_files[it->second].pending.push_back(std::move(c));
        }
        return n;
    }

    int ftruncate(int fd, off_t size) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_fds.find(fd);
        if (it == m_fds.end())
            return system().ftruncate(fd, size);
        if (const int e = change())
            return lost(e);
        const int rc = system().ftruncate(fd, size);
        if (rc == 0)
            m_files[it->second].pending.push_back({ true, size, {} });
        return rc;
    }

    int fsync(int fd) override
    {
        std::lock_guard lock(m_mutex);
        const bool dir = std::find(m_dirs.begin(), m_dirs.end(), fd) != m_dirs.end();
        const auto it = m_fds.find(fd);
        if (!dir && it == m_fds.end())
            return system().fsync(fd);
        // A sync is an event as well. When the cut falls on it, everything it would have covered
        // stays pending and may be lost.
        if (const int e = change())
            return lost(e);
        const int rc = system().fsync(fd);
        if (rc != 0)
            return rc;
        if (dir) {
            // Syncing the directory settles the names and no contents; syncing a file settles its
            // contents and not its name.
            for (const NameChange& c : m_pendingNames)
                applyName(m_names, c);
            m_pendingNames.clear();
        } else {
            FileState& f = m_files[it->second];
            for (const Change& c : f.pending)
                apply(f.durable, c, 0, c.bytes.size());
            f.pending.clear();
        }
        return 0;
    }

    int rename(const char* from, const char* to, bool noReplace) override
    {
        std::lock_guard lock(m_mutex);
        const QString a = watched(from);
        const QString b = watched(to);
        if (const int e = a.isEmpty() && b.isEmpty() ? 0 : change())
            return lost(e);
        const int rc = system().rename(from, to, noReplace);
        if (rc == 0 && !a.isEmpty() && !b.isEmpty())
            m_pendingNames.push_back({ NameChange::Rename, a, b, 0 });
        return rc;
    }

    int unlink(const char* path) override
    {
        std::lock_guard lock(m_mutex);
        const QString name = watched(path);
        if (const int e = name.isEmpty() ? 0 : change())
            return lost(e);
        const int rc = system().unlink(path);
        if (rc == 0 && !name.isEmpty())
            m_pendingNames.push_back({ NameChange::Unlink, name, {}, 0 });
        return rc;
    }

    // Refused events are counted too. A run without a cut gives the highest number worth passing
    // to cutAt().
    int events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void cutAt(int event)
    {
        std::lock_guard lock(m_mutex);
        m_cutAt = event;
    }
    bool isCut() const
    {
        std::lock_guard lock(m_mutex);
        return cut();
    }
    // Changes made by another thread than the one that watched the directory:
    // the engine's batches of kept writes.
    int threadChanges() const
    {
        std::lock_guard lock(m_mutex);
        return m_threadChanges;
    }
    // Whether the change the power went at was made by such a thread.
    bool cutOnThread() const
    {
        std::lock_guard lock(m_mutex);
        return m_cutOnThread;
    }
    // Unlike a cut, this fails one event and lets the later ones through.
    void failAt(int event, int error)
    {
        std::lock_guard lock(m_mutex);
        m_failAt = event;
        m_failError = error;
    }
    bool failOnThread() const
    {
        std::lock_guard lock(m_mutex);
        return m_failOnThread;
    }

    // Works on copies and changes nothing recorded, so one cut can be restored many times, each
    // with a different outcome.
    void restore(const QString& out, std::mt19937& random) const
    {
        std::lock_guard lock(m_mutex);
        std::map<QString, std::uint64_t> names = m_names;
        for (const NameChange& c : m_pendingNames) {
            // Each unsynced name change has an even chance, applied in order. If a create is lost
            // and the rename after it arrives, the rename finds no such name and does nothing, so
            // the target keeps its old file.
            if (random() % 2)
                applyName(names, c);
        }
        for (const auto& [name, id] : names) {
            const auto found = m_files.find(id);
            QByteArray bytes = found == m_files.end() ? QByteArray() : found->second.durable;
            if (found != m_files.end()) {
                // Each later change is lost, arrives whole, or arrives torn.
                struct Arrival {
                    const Change* change;
                    bool torn;
                };
                std::vector<Arrival> arrived;
                for (const Change& c : found->second.pending) {
                    // 0 is lost, 1 whole, 2 torn; a truncation that draws 2 arrives whole.
                    const unsigned fate = random() % 3;
                    if (fate)
                        arrived.push_back({ &c, fate == 2 && !c.truncate });
                }
                // Nothing orders writes between two syncs, so an older one may land on top of a
                // newer one.
                std::shuffle(arrived.begin(), arrived.end(), random);
                for (const Arrival& a : arrived) {
                    const Change& c = *a.change;
                    if (!a.torn) {
                        apply(bytes, c, 0, c.bytes.size());
                        continue;
                    }
                    for (qint64 from = 0; from < c.bytes.size();) {
                        // Finds the next sector boundary, as a position in the write. For 600
                        // bytes at offset 1000 the pieces end at 24, 536 and 600, and each is kept
                        // or lost on its own.
                        const qint64 to
                            = std::min<qint64>(c.bytes.size(), (c.at + from) / kSector * kSector + kSector - c.at);
                        if (random() % 2)
                            apply(bytes, c, from, to);
                        from = to;
                    }
                }
            }
            QFile f(QDir(out).filePath(name));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(bytes);
        }
    }

private:
    static FileBackend& system() { return systemFileBackend(); }

    // The name in the watched directory, or "".
    QString watched(const char* path) const
    {
        const QFileInfo fi(QFile::decodeName(path));
        // Only direct entries count; a path in a subdirectory gives "".
        return fi.absolutePath() == m_dir ? fi.fileName() : QString();
    }

    // Once reached, the cut holds for all later events; 0 means no cut.
    bool cut() const { return m_cutAt > 0 && m_events >= m_cutAt; }
    // Counts a change: the error it fails with, EIO once the power is gone.
    int change()
    {
        // Counted before the tests, so the first event is number 1.
        ++m_events;
        const bool other = std::this_thread::get_id() != m_owner;
        m_threadChanges += other;
        if (m_events == m_cutAt)
            m_cutOnThread = other;
        // Tested before failAt, so the cut wins when both name the same event.
        if (cut())
            return EIO;
        if (m_events == m_failAt) {
            m_failOnThread = other;
            return m_failError;
        }
        return 0;
    }
    static int lost(int error)
    {
        errno = error;
        return -1;
    }

    static void applyName(std::map<QString, std::uint64_t>& names, const NameChange& c)
    {
        switch (c.kind) {
        case NameChange::Link:
            names[c.name] = c.file;
            break;
        case NameChange::Unlink:
            names.erase(c.name);
            break;
        case NameChange::Rename:
            if (const auto it = names.find(c.name); it != names.end()) {
                // The inode is read before the erase ends the iterator. A file that already had
                // the target name loses it, and restore() no longer writes it.
                const std::uint64_t id = it->second;
                names.erase(it);
                names[c.to] = id;
            }
            break;
        }
    }

    const QString m_dir;
    std::map<std::uint64_t, FileState> m_files; // by inode
    // Holds only files in the watched directory; a descriptor not found here is passed on
    // uncounted.
    std::map<int, std::uint64_t> m_fds;
    std::vector<int> m_dirs;
    std::map<QString, std::uint64_t> m_names; // as of the directory's last sync
    std::vector<NameChange> m_pendingNames;
    int m_events = 0;
    int m_cutAt = 0;
    int m_threadChanges = 0;
    bool m_cutOnThread = false;
    int m_failAt = 0;
    int m_failError = 0;
    bool m_failOnThread = false;
    // The thread that builds the PowerCut; events from any other count as thread changes.
    const std::thread::id m_owner = std::this_thread::get_id();
    // The engine writes its batches from a thread of its own.
    mutable std::mutex m_mutex;
};

PowerCut::PowerCut(const QString& dir)
    : m_backend(std::make_unique<Backend>(dir))
{
    // Installed only once the backend has read the directory, so no engine call meets it half
    // built.
    setFileBackend(m_backend.get());
}

PowerCut::~PowerCut()
{
    // Runs before m_backend is destroyed, so the engine is not left with a pointer to it.
    setFileBackend(nullptr);
}

int PowerCut::events() const
{
    return m_backend->events();
}

void PowerCut::cutAt(int event)
{
    m_backend->cutAt(event);
}

bool PowerCut::isCut() const
{
    return m_backend->isCut();
}

int PowerCut::threadChanges() const
{
    return m_backend->threadChanges();
}

bool PowerCut::cutOnThread() const
{
    return m_backend->cutOnThread();
}

void PowerCut::failAt(int event, int error)
{
    m_backend->failAt(event, error);
}

bool PowerCut::failOnThread() const
{
    return m_backend->failOnThread();
}

void PowerCut::restore(const QString& out, std::mt19937& random) const
{
    m_backend->restore(out, random);
}

} // namespace paradox::testing
