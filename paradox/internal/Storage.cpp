#include "paradox/internal/Storage.h"

#include "host/FileReason.h"
#include "paradox/FaultInjection.h"

#include "host/SafeWrite.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

namespace paradox {

namespace {

    QString systemError(int code = errno)
    {
        return host::describe(code);
    }

    // The faults a test put in force, counted across every file.
    struct FaultState {
        std::mutex mutex;
        testing::Faults faults;
        int changes = 0;
        int syncs = 0;
        int reads = 0;
        std::int64_t bytes = 0;
    };

    FaultState& faultState()
    {
        static FaultState state;
        return state;
    }

    // The error a change of len bytes fails with (0: none), the last growth of
    // them past the end of the file; *allowed is how many may still be written.
    // Like a full disk, the byte limit stops only what needs new room.
    int changeFault(qint64 len, qint64 growth, qint64* allowed)
    {
        FaultState& f = faultState();
        std::lock_guard lock(f.mutex);
        *allowed = len;
        ++f.changes;
        if (f.faults.failChange && f.changes == f.faults.failChange) {
            *allowed = 0;
            return f.faults.error;
        }
        if (f.faults.failAfterBytes >= 0) {
            const std::int64_t left = std::max<std::int64_t>(0, f.faults.failAfterBytes - f.bytes);
            if (growth > left) {
                *allowed = len - growth + left;
                f.bytes += left;
                return f.faults.error;
            }
        }
        f.bytes += growth;
        return 0;
    }

    // Reads are counted only while a read fault is in force: they are many.
    std::atomic<bool> g_readFaults = false;

    int readFault()
    {
        if (!g_readFaults.load(std::memory_order_relaxed))
            return 0;
        FaultState& f = faultState();
        std::lock_guard lock(f.mutex);
        ++f.reads;
        return f.faults.failRead && f.reads == f.faults.failRead ? f.faults.error : 0;
    }

    int syncFault()
    {
        FaultState& f = faultState();
        std::lock_guard lock(f.mutex);
        ++f.syncs;
        return f.faults.failSync && f.syncs == f.faults.failSync ? f.faults.error : 0;
    }

} // namespace

namespace testing {

    void setFaults(const Faults& faults)
    {
        FaultState& f = faultState();
        std::lock_guard lock(f.mutex);
        f.faults = faults;
        f.changes = f.syncs = f.reads = 0;
        g_readFaults = faults.failRead != 0;
        f.bytes = 0;
    }

    void clearFaults()
    {
        setFaults(Faults {});
    }

    int changesSeen()
    {
        FaultState& f = faultState();
        std::lock_guard lock(f.mutex);
        return f.changes;
    }

    int syncsSeen()
    {
        FaultState& f = faultState();
        std::lock_guard lock(f.mutex);
        return f.syncs;
    }

} // namespace testing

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
    , m_writtenBack(std::exchange(other.m_writtenBack, 0))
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
        m_writtenBack = std::exchange(other.m_writtenBack, 0);
        m_writeback = std::move(other.m_writeback);
        m_bytes = std::move(other.m_bytes);
    }
    return *this;
}

void Storage::close()
{
    m_writeback.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

Result<Storage> Storage::openFile(const QString& path, bool writable, const QString& name)
{
    const QByteArray native = QFile::encodeName(path);
    // Without blocking: opening a FIFO waits for a writer, and some devices wait too.
    const int fd = ::open(native.constData(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == EISDIR)
            return fail(QStringLiteral("%1 is a directory").arg(name));
        return fail(QStringLiteral("%1: cannot open: %2").arg(name, systemError()));
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        const QString why = systemError();
        ::close(fd);
        return fail(QStringLiteral("%1: cannot open: %2").arg(name, why));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? QStringLiteral("%1 is a directory").arg(name)
                                        : QStringLiteral("%1 is not a regular file").arg(name));
    }
    // A regular file never blocks, but reads and writes are wanted whole.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const QString why = systemError();
        ::close(fd);
        return fail(QStringLiteral("%1: cannot open: %2").arg(name, why));
    }
    Storage s;
    s.m_fd = fd;
    s.m_writable = writable;
    s.m_size = st.st_size;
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
    qint64 allowed = 0;
    if (const int e = changeFault(0, 0, &allowed))
        return fail(systemError(e));
    if (const int e = host::placeNew(from, to))
        return fail(systemError(e));
    return {};
}

Status Storage::syncDirectory(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(systemError());
    int e = syncFault();
    if (!e && ::fsync(fd) != 0)
        e = errno;
    ::close(fd);
    if (e)
        return fail(systemError(e));
    return {};
}

Storage Storage::fromBytes(QByteArray bytes)
{
    Storage s;
    s.m_inMemory = true;
    s.m_size = bytes.size();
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
    while (len > 0) {
        if (const int e = readFault()) {
            error = e;
            return false;
        }
        const ssize_t n = ::pread(m_fd, out, static_cast<size_t>(len), offset);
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
        return fail(QStringLiteral("read past the end of the file"));
    QByteArray out(len, Qt::Uninitialized);
    int error = 0;
    if (!readAt(offset, out.data(), len, error))
        return fail(error ? QStringLiteral("cannot read: %1").arg(systemError(error))
                          : QStringLiteral("read past the end of the file"));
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
    constexpr size_t kMaxParts = 8;
    iovec iov[kMaxParts];
    int count = 0;
    qint64 left = 0;
    for (QByteArrayView part : parts) {
        if (part.isEmpty())
            continue;
        Q_ASSERT(size_t(count) < kMaxParts);
        iov[count++] = { const_cast<char*>(part.data()), size_t(part.size()) };
        left += part.size();
    }
    qint64 allowed = left;
    const int injected = changeFault(left, std::max<qint64>(0, offset + left - m_size), &allowed);
    if (injected) {
        // What a full disk lets through: the first bytes only.
        qint64 keep = allowed;
        int kept = 0;
        while (kept < count && keep > 0) {
            iov[kept].iov_len = size_t(std::min<qint64>(keep, qint64(iov[kept].iov_len)));
            keep -= qint64(iov[kept].iov_len);
            ++kept;
        }
        count = kept;
        left = allowed;
    }
    qint64 at = offset;
    iovec* next = iov;
    while (left > 0) {
        const ssize_t n = ::pwritev(m_fd, next, count, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(
                QStringLiteral("cannot write: %1").arg(n < 0 ? systemError() : QStringLiteral("nothing written")));
        at += n;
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
    if (at > m_size)
        m_size = at;
    if (injected)
        return fail(QStringLiteral("cannot write: %1").arg(systemError(injected)));
    startWriteback();
    return {};
}

void Storage::startWriteback()
{
#ifdef __linux__
    // A long import writes hundreds of megabytes: have them written out as
    // they come, so that the sync at its end does not wait for all of them.
    constexpr qint64 kWritebackStep = 8 << 20;
    if (m_size - m_writtenBack < kWritebackStep)
        return;
    if (!m_writeback)
        m_writeback = std::make_unique<Writeback>(m_fd);
    m_writeback->start(m_writtenBack, m_size);
    m_writtenBack = m_size;
#endif
}

Status Storage::truncate(qint64 size)
{
    if (!m_writable || m_fd < 0)
        return fail(QStringLiteral("the file is open read-only"));
    qint64 allowed = 0;
    if (const int e = changeFault(0, 0, &allowed))
        return fail(QStringLiteral("cannot truncate: %1").arg(systemError(e)));
    if (::ftruncate(m_fd, size) != 0)
        return fail(QStringLiteral("cannot truncate: %1").arg(systemError()));
    m_size = size;
    m_writtenBack = std::min(m_writtenBack, size);
    return {};
}

Status Storage::sync()
{
    if (m_fd < 0 || !m_writable)
        return {};
    if (const int e = syncFault())
        return fail(QStringLiteral("cannot sync: %1").arg(systemError(e)));
    if (::fsync(m_fd) != 0)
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

} // namespace paradox
