#include "paradox/internal/Storage.h"

#include "host/FileReason.h"
#include "host/SafeWrite.h"
#include "paradox/internal/FileBackend.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace paradox {

namespace {

    QString systemError(int code = errno)
    {
        return host::describe(code);
    }

    QString notWritten(const QString& name, const struct stat& st)
    {
        return QStringLiteral("%1 %2; it is not written").arg(name, host::notReplaceableFile(st));
    }

    // The system's own calls, made directly.
    class SystemBackend final : public FileBackend {
    public:
        int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
        int close(int fd) override { return ::close(fd); }
        ssize_t pread(int fd, void* out, size_t len, off_t offset) override { return ::pread(fd, out, len, offset); }
        ssize_t pwritev(int fd, const iovec* iov, int count, off_t offset) override
        {
            return ::pwritev(fd, iov, count, offset);
        }
        int ftruncate(int fd, off_t size) override { return ::ftruncate(fd, size); }
        int fsync(int fd) override { return ::fsync(fd); }
        int rename(const char* from, const char* to, bool noReplace) override
        {
            // Without replacing: renameat2 where the file system has it, else a hard link.
            if (!noReplace)
                return std::rename(from, to);
#ifdef RENAME_NOREPLACE
            if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
                return 0;
            if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
                return -1;
#endif
            if (::link(from, to) != 0)
                return -1;
            ::unlink(from);
            return 0;
        }
        int unlink(const char* path) override { return ::unlink(path); }
    };

    SystemBackend g_system;
    // Read by the batch writers' threads too; a test may put the same one in
    // again while a table is open. Relaxed: a plain load where it is read.
    std::atomic<FileBackend*> g_backend = &g_system;

} // namespace

FileBackend& systemFileBackend()
{
    return g_system;
}

FileBackend& fileBackend()
{
    return *g_backend.load(std::memory_order_relaxed);
}

void setFileBackend(FileBackend* backend)
{
    g_backend.store(backend ? backend : &g_system, std::memory_order_relaxed);
}

namespace {

    // The iovecs, from offset on, through short writes: false with the
    // system's error (0 for a write that took nothing). reached grows to the
    // end of what was written: a write that took nothing made the file no longer.
    bool writeWhole(int fd, qint64 offset, iovec* iov, int count, qint64& reached, int& error)
    {
        qint64 left = 0;
        for (int i = 0; i < count; ++i)
            left += qint64(iov[i].iov_len);
        FileBackend& files = fileBackend();
        qint64 at = offset;
        iovec* next = iov;
        while (left > 0) {
            const ssize_t n = files.pwritev(fd, next, count, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : 0;
                return false;
            }
            at += n;
            reached = std::max(reached, at);
            left -= n;
            // A short write: go on from the first byte not written.
            for (size_t done = size_t(n); done > 0;) {
                if (done >= next->iov_len) {
                    done -= next->iov_len;
                    ++next;
                    --count;
                } else {
                    next->iov_base = static_cast<char*>(next->iov_base) + done;
                    next->iov_len -= done;
                    done = 0;
                }
            }
        }
        return true;
    }

    // Each run of adjacent kept bytes in one pwritev, in the order of their offsets.
    bool writeRuns(int fd, const std::map<qint64, QByteArray>& runs, qint64& reached, int& error)
    {
#ifdef IOV_MAX
        constexpr int kMaxVector = IOV_MAX;
#else
        constexpr int kMaxVector = 1024;
#endif
        std::vector<iovec> iov;
        iov.reserve(std::min<size_t>(runs.size(), size_t(kMaxVector)));
        for (auto it = runs.begin(); it != runs.end();) {
            const qint64 start = it->first;
            qint64 end = start;
            iov.clear();
            for (; it != runs.end() && it->first == end && int(iov.size()) < kMaxVector; ++it) {
                iov.push_back({ const_cast<char*>(it->second.constData()), size_t(it->second.size()) });
                end += it->second.size();
            }
            if (!writeWhole(fd, start, iov.data(), int(iov.size()), reached, error))
                return false;
        }
        return true;
    }

} // namespace

// What is kept goes out in batches of about this many bytes.
constexpr qsizetype kBatchBytes = 1 << 20;
// Set by tests while no table is open, read by the thread that keeps the writes: no lock.
qsizetype g_batchBytes = kBatchBytes;

void setKeptBatchBytes(long long bytes)
{
    g_batchBytes = bytes > 0 ? qsizetype(bytes) : kBatchBytes;
}

// Hands written ranges to the kernel's writeback from a thread of its own:
// starting writeback blocks for as long as it takes to submit the pages, which
// the writer need not wait for. The descriptor stays the Storage's; the
// thread is joined before it is closed.
class Writeback {
public:
    explicit Writeback(int fd)
        : m_fd(fd)
        , m_thread([this] { run(); })
    {
    }

    ~Writeback()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void start(qint64 from, qint64 to)
    {
        {
            std::lock_guard lock(m_mutex);
            const bool idle = m_to <= m_from;
            m_from = idle ? from : std::min(m_from, from);
            m_to = idle ? to : std::max(m_to, to);
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_to > m_from; });
            if (m_stop)
                return;
            const qint64 from = m_from;
            const qint64 to = m_to;
            m_from = m_to = 0;
            lock.unlock();
#ifdef __linux__
            ::sync_file_range(m_fd, from, to - from, SYNC_FILE_RANGE_WRITE);
#endif
            lock.lock();
        }
    }

    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    qint64 m_from = 0;
    qint64 m_to = 0;
    bool m_stop = false;
    std::thread m_thread; // last: it starts running at construction
};

// Writes the bytes a writer kept from a thread of its own, a batch at a
// time, while the writer goes on: the system's copy of them into the page
// cache is not made on its time. A batch stays readable, unchanged, until
// wait() has told how its writing went; one that failed is taken back.
class BatchWriter {
public:
    using Batch = std::map<qint64, QByteArray>;

    explicit BatchWriter(int fd)
        : m_fd(fd)
        , m_thread([this] { run(); })
    {
    }

    ~BatchWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // The writer is idle and holds no batch.
    void start(Batch batch)
    {
        {
            std::lock_guard lock(m_mutex);
            m_batch = std::move(batch);
            m_started = true;
        }
        m_wake.notify_all();
    }

    // Until wait() returned true or take() took it, the bytes handed over last.
    const Batch& batch() const { return m_batch; }
    bool holds() const { return !m_batch.empty(); }

    // Waits until the batch is written or failed: true and nothing held when
    // written; false with the batch held otherwise. reached is the end of
    // what was written either way.
    bool wait(qint64& reached)
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_started; });
        reached = m_reached;
        if (m_ok)
            m_batch.clear();
        return m_ok;
    }
    // A batch that failed, to be kept again.
    Batch take() { return std::exchange(m_batch, {}); }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_started; });
            if (!m_started)
                return;
            lock.unlock();
            qint64 reached = 0;
            int error = 0; // errno is this thread's: the retry reports its own
            const bool ok = writeRuns(m_fd, m_batch, reached, error);
            lock.lock();
            m_ok = ok;
            m_reached = reached;
            m_started = false;
            m_wake.notify_all();
        }
    }

    const int m_fd;
    Batch m_batch;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_started = false;
    bool m_stop = false;
    bool m_ok = true;
    qint64 m_reached = 0;
    std::thread m_thread; // last: it starts running at construction
};

Storage::Storage() = default;

Storage::~Storage()
{
    close();
}

Storage::Storage(Storage&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_inMemory(std::exchange(other.m_inMemory, false))
    , m_writable(std::exchange(other.m_writable, false))
    , m_size(std::exchange(other.m_size, 0))
    , m_diskSize(std::exchange(other.m_diskSize, 0))
    , m_kept(std::move(other.m_kept))
    , m_keptBytes(std::exchange(other.m_keptBytes, 0))
    , m_writtenBack(std::exchange(other.m_writtenBack, 0))
    , m_writer(std::move(other.m_writer))
    , m_batchEnd(std::exchange(other.m_batchEnd, 0))
    , m_writeback(std::move(other.m_writeback))
    , m_bytes(std::move(other.m_bytes))
{
}

Storage& Storage::operator=(Storage&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_inMemory = std::exchange(other.m_inMemory, false);
        m_writable = std::exchange(other.m_writable, false);
        m_size = std::exchange(other.m_size, 0);
        m_diskSize = std::exchange(other.m_diskSize, 0);
        m_kept = std::move(other.m_kept);
        m_keptBytes = std::exchange(other.m_keptBytes, 0);
        m_writtenBack = std::exchange(other.m_writtenBack, 0);
        m_writer = std::move(other.m_writer);
        m_batchEnd = std::exchange(other.m_batchEnd, 0);
        m_writeback = std::move(other.m_writeback);
        m_bytes = std::move(other.m_bytes);
    }
    return *this;
}

void Storage::close()
{
    // A batch on its way is written before the descriptor goes.
    m_writer.reset();
    m_writeback.reset();
    if (m_fd >= 0)
        fileBackend().close(m_fd);
    m_fd = -1;
}

Result<Storage> Storage::openFile(const QString& path, bool writable, const QString& name)
{
    const QByteArray native = QFile::encodeName(path);
    // Without blocking: opening a FIFO waits for a writer, and some devices wait too.
    FileBackend& files = fileBackend();
    // Written only as a file of its own: never through a link to another table's file.
    const int fd
        = files.open(native.constData(), (writable ? O_RDWR | O_NOFOLLOW : O_RDONLY) | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
        if (errno == EISDIR)
            return fail(QStringLiteral("%1 is a directory").arg(name), ErrorKind::NotAFile);
        struct stat link { };
        if (errno == ELOOP && ::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return fail(notWritten(name, link), ErrorKind::NotAFile);
        return fail(QStringLiteral("%1: cannot open: %2").arg(name, systemError()), ErrorKind::IO);
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        const QString why = systemError();
        files.close(fd);
        return fail(QStringLiteral("%1: cannot open: %2").arg(name, why), ErrorKind::IO);
    }
    if (!S_ISREG(st.st_mode)) {
        files.close(fd);
        return fail(S_ISDIR(st.st_mode) ? QStringLiteral("%1 is a directory").arg(name)
                                        : QStringLiteral("%1 is not a regular file").arg(name),
            ErrorKind::NotAFile);
    }
    if (writable && st.st_nlink > 1) {
        files.close(fd);
        return fail(notWritten(name, st), ErrorKind::NotAFile);
    }
    // A regular file never blocks, but reads and writes are wanted whole.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const QString why = systemError();
        files.close(fd);
        return fail(QStringLiteral("%1: cannot open: %2").arg(name, why), ErrorKind::IO);
    }
    Storage s;
    s.m_fd = fd;
    s.m_writable = writable;
    s.m_size = st.st_size;
    s.m_diskSize = st.st_size;
    s.m_writtenBack = s.m_size;
    return s;
}

Storage Storage::adopt(int fd)
{
    Storage s;
    s.m_fd = fd;
    s.m_writable = true;
    return s;
}

Status Storage::placeNew(const QString& from, const QString& to)
{
    if (fileBackend().rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), true) != 0) {
        const int e = errno;
        return fail(systemError(e), e == EEXIST ? ErrorKind::Exists : ErrorKind::IO);
    }
    return {};
}

void Storage::remove(const QString& path)
{
    fileBackend().unlink(QFile::encodeName(path).constData());
}

Status Storage::syncDirectory(const QString& dir)
{
    FileBackend& files = fileBackend();
    const int fd = files.open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return fail(systemError());
    int e = 0;
    if (files.fsync(fd) != 0)
        e = errno;
    files.close(fd);
    if (e)
        return fail(systemError(e));
    return {};
}

Storage Storage::fromBytes(QByteArray bytes)
{
    Storage s;
    s.m_inMemory = true;
    s.m_size = bytes.size();
    s.m_diskSize = s.m_size;
    s.m_bytes = std::move(bytes);
    return s;
}

bool Storage::readAt(qint64 offset, char* out, qint64 len) const
{
    int error = 0;
    return readAt(offset, out, len, error);
}

bool Storage::readAt(qint64 offset, char* out, qint64 len, int& error) const
{
    error = 0;
    if (offset < 0 || len < 0 || offset > m_size || len > m_size - offset)
        return false;
    if (m_inMemory) {
        if (len)
            std::memcpy(out, m_bytes.constData() + offset, static_cast<size_t>(len));
        return true;
    }
    const bool inBatch = m_writer && m_writer->holds();
    if (!m_kept.empty() || inBatch) {
        qint64 keptFrom = m_diskSize;
        if (!m_kept.empty())
            keptFrom = std::min(keptFrom, m_kept.begin()->first);
        if (inBatch)
            keptFrom = std::min(keptFrom, m_writer->batch().begin()->first);
        if (offset + len > keptFrom)
            return readKept(offset, out, len, error);
    }
    return readFile(offset, out, len, error);
}

bool Storage::readFile(qint64 offset, char* out, qint64 len, int& error) const
{
    while (len > 0) {
        const ssize_t n = fileBackend().pread(m_fd, out, static_cast<size_t>(len), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            return false;
        out += n;
        offset += n;
        len -= n;
    }
    return true;
}

Result<QByteArray> Storage::read(qint64 offset, qint64 len) const
{
    if (offset < 0 || len < 0 || offset > m_size || len > m_size - offset)
        return fail(QStringLiteral("read past the end of the file"), ErrorKind::Damaged);
    QByteArray out(len, Qt::Uninitialized);
    int error = 0;
    if (!readAt(offset, out.data(), len, error))
        return fail(error ? QStringLiteral("cannot read: %1").arg(systemError(error))
                          : QStringLiteral("read past the end of the file"),
            error ? ErrorKind::IO : ErrorKind::Damaged);
    return out;
}

Status Storage::writeAt(qint64 offset, QByteArrayView data)
{
    return writeAt(offset, { data });
}

Status Storage::writeAt(qint64 offset, std::initializer_list<QByteArrayView> parts)
{
    if (!m_writable || m_fd < 0)
        return fail(QStringLiteral("the file is open read-only"));
    // In the order they were made: what was kept may lie under this write.
    if (Status s = flush(); !s)
        return s;
    constexpr size_t kMaxParts = 8;
    iovec iov[kMaxParts];
    int count = 0;
    for (QByteArrayView part : parts) {
        if (part.isEmpty())
            continue;
        Q_ASSERT(size_t(count) < kMaxParts);
        iov[count++] = { const_cast<char*>(part.data()), size_t(part.size()) };
    }
    if (Status s = writeVector(offset, iov, count); !s)
        return s;
    startWriteback();
    return {};
}

Status Storage::writeVector(qint64 offset, iovec* iov, int count)
{
    qint64 reached = 0;
    int error = 0;
    const bool written = writeWhole(m_fd, offset, iov, count, reached, error);
    // What went through is there: a later append must not count on the old end.
    m_diskSize = std::max(m_diskSize, reached);
    m_size = std::max(m_size, reached);
    return written ? Status {} : writeFailure(error);
}

Status Storage::writeFailure(int error)
{
    const QString why = error ? systemError(error) : QStringLiteral("nothing written");
    // Every later write that grows a file meets the limit too.
    return fail(
        QStringLiteral("cannot write: %1").arg(why), error == EFBIG ? ErrorKind::FileSizeLimit : ErrorKind::Other);
}

Status Storage::writeLater(qint64 offset, std::initializer_list<QByteArrayView> parts)
{
    if (!m_writable || m_fd < 0)
        return fail(QStringLiteral("the file is open read-only"));
    // Enough to take a commit's records in a few writes, little enough to keep.
    constexpr qint64 kMaxKept = 16 << 20;
    qint64 total = 0;
    for (QByteArrayView part : parts)
        total += part.size();
    // Written by the thread while the writer goes on.
    if (m_keptBytes >= g_batchBytes) {
        if (Status s = handOff(); !s)
            return s;
    }
    if (!m_kept.empty() && m_keptBytes + total > kMaxKept) {
        if (Status s = flush(); !s)
            return s;
    }
    // A write past the cap on its own goes out now, not copied.
    if (total > kMaxKept)
        return writeAt(offset, parts);
    for (QByteArrayView part : parts) {
        keep(offset, part);
        offset += part.size();
    }
    return {};
}

void Storage::keep(qint64 offset, QByteArrayView data)
{
    const qint64 end = offset + data.size();
    if (data.isEmpty())
        return;
    // Over bytes kept already: written into them; between them: kept anew.
    auto it = m_kept.upper_bound(offset);
    if (it != m_kept.begin()) {
        const auto before = std::prev(it);
        if (before->first + before->second.size() > offset)
            it = before;
    }
    qint64 at = offset;
    while (at < end) {
        if (it == m_kept.end() || it->first >= end) {
            placeKept(at, data.sliced(at - offset));
            break;
        }
        if (it->first > at) {
            placeKept(at, data.sliced(at - offset, it->first - at));
            at = it->first;
        }
        const qint64 upto = std::min(end, it->first + it->second.size());
        std::memcpy(it->second.data() + (at - it->first), data.data() + (at - offset), size_t(upto - at));
        at = upto;
        ++it;
    }
    m_size = std::max(m_size, end);
}

void Storage::placeKept(qint64 offset, QByteArrayView data)
{
    // Where nothing is kept: after the bytes it follows, when there are some.
    m_keptBytes += data.size();
    auto it = m_kept.lower_bound(offset);
    if (it != m_kept.begin()) {
        const auto before = std::prev(it);
        if (before->first + before->second.size() == offset) {
            before->second.append(data);
            return;
        }
    }
    QByteArray run;
    // Appends at the end grow this run until it goes out in a batch: room
    // for the batch at once, not a copy at every doubling.
    if (offset >= m_size)
        run.reserve(std::max(data.size(), g_batchBytes + g_batchBytes / 4));
    run.append(data);
    m_kept.emplace(offset, std::move(run));
}

bool Storage::readKept(qint64 offset, char* out, qint64 len, int& error) const
{
    // The file's bytes, zeros past its end up to what is kept, then what is kept over them.
    const qint64 fromDisk = std::clamp<qint64>(m_diskSize - offset, 0, len);
    if (!readFile(offset, out, fromDisk, error))
        return false;
    if (len > fromDisk)
        std::memset(out + fromDisk, 0, static_cast<size_t>(len - fromDisk));
    const qint64 end = offset + len;
    // The batch on its way first: what was kept since is newer.
    const auto overlay = [&](const std::map<qint64, QByteArray>& kept) {
        auto it = kept.upper_bound(offset);
        if (it != kept.begin())
            --it;
        for (; it != kept.end() && it->first < end; ++it) {
            const qint64 from = std::max(offset, it->first);
            const qint64 to = std::min(end, it->first + it->second.size());
            if (from < to)
                std::memcpy(out + (from - offset), it->second.constData() + (from - it->first), size_t(to - from));
        }
    };
    if (m_writer)
        overlay(m_writer->batch());
    overlay(m_kept);
    return true;
}

bool Storage::settle()
{
    if (!m_writer || !m_writer->holds())
        return true;
    qint64 reached = 0;
    const bool written = m_writer->wait(reached);
    m_diskSize = std::max(m_diskSize, written ? m_batchEnd : reached);
    if (written) {
        startWriteback();
        return true;
    }
    // Kept again, under what was kept since: that is newer, and a write of
    // them all puts the bytes in the order they were made.
    std::map<qint64, QByteArray> newer = std::exchange(m_kept, m_writer->take());
    m_keptBytes = 0;
    for (const auto& [offset, bytes] : m_kept)
        m_keptBytes += bytes.size();
    for (const auto& [offset, bytes] : newer)
        keep(offset, bytes);
    return false;
}

Status Storage::handOff()
{
    // A batch that failed is tried again here, with what was kept since.
    if (!settle())
        return flush();
    if (!m_writer)
        m_writer = std::make_unique<BatchWriter>(m_fd);
    const auto last = std::prev(m_kept.end());
    m_batchEnd = last->first + last->second.size();
    m_writer->start(std::exchange(m_kept, {}));
    m_keptBytes = 0;
    return {};
}

Status Storage::flush()
{
    settle();
    if (m_kept.empty())
        return {};
    qint64 reached = 0;
    int error = 0;
    const bool written = writeRuns(m_fd, m_kept, reached, error);
    m_diskSize = std::max(m_diskSize, reached);
    m_size = std::max(m_size, reached);
    if (!written)
        return writeFailure(error);
    m_kept.clear();
    m_keptBytes = 0;
    startWriteback();
    return {};
}

void Storage::startWriteback()
{
#ifdef __linux__
    // A long import writes hundreds of megabytes: have them written out as
    // they come, so that the sync at its end does not wait for all of them.
    constexpr qint64 kWritebackStep = 8 << 20;
    if (m_diskSize - m_writtenBack < kWritebackStep)
        return;
    if (!m_writeback)
        m_writeback = std::make_unique<Writeback>(m_fd);
    m_writeback->start(m_writtenBack, m_diskSize);
    m_writtenBack = m_diskSize;
#endif
}

Status Storage::truncate(qint64 size)
{
    if (!m_writable || m_fd < 0)
        return fail(QStringLiteral("the file is open read-only"));
    // A batch that failed is kept again and cut with the rest: the cut needs no room.
    settle();
    if (fileBackend().ftruncate(m_fd, size) != 0)
        return fail(QStringLiteral("cannot truncate: %1").arg(systemError()));
    // What was kept past the new end goes with the file's bytes there.
    for (auto it = m_kept.lower_bound(size); it != m_kept.end();) {
        m_keptBytes -= it->second.size();
        it = m_kept.erase(it);
    }
    if (!m_kept.empty()) {
        QByteArray& last = std::prev(m_kept.end())->second;
        const qint64 over = std::prev(m_kept.end())->first + last.size() - size;
        if (over > 0) {
            last.chop(over);
            m_keptBytes -= over;
        }
    }
    m_size = size;
    m_diskSize = size;
    m_writtenBack = std::min(m_writtenBack, size);
    return {};
}

Status Storage::sync()
{
    if (m_fd < 0 || !m_writable)
        return {};
    if (Status s = flush(); !s)
        return s;
    if (fileBackend().fsync(m_fd) != 0)
        return fail(QStringLiteral("cannot sync: %1").arg(systemError()));
    return {};
}

bool Storage::tryLock()
{
    if (m_fd < 0)
        return true;
    int rc;
    do
        rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool Storage::lockedElsewhere() const
{
    if (m_fd < 0)
        return false;
    // A shared lock is refused only while someone holds the writer's.
    int rc;
    do
        rc = ::flock(m_fd, LOCK_SH | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return errno == EWOULDBLOCK;
    ::flock(m_fd, LOCK_UN);
    return false;
}

} // namespace paradox
