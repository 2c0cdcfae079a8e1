#include "Storage.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace paradox {

namespace {

    QString systemError()
    {
        return QString::fromLocal8Bit(std::strerror(errno));
    }

} // namespace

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
        m_bytes = std::move(other.m_bytes);
    }
    return *this;
}

void Storage::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

Result<Storage> Storage::openFile(const QString& path, bool writable)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return fail(systemError());
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString why = S_ISREG(st.st_mode) ? systemError() : QStringLiteral("not a regular file");
        ::close(fd);
        return fail(why);
    }
    Storage s;
    s.m_fd = fd;
    s.m_writable = writable;
    s.m_size = st.st_size;
    s.m_writtenBack = s.m_size;
    return s;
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
    if (offset < 0 || len < 0 || offset > m_size || len > m_size - offset)
        return false;
    if (m_inMemory) {
        if (len)
            std::memcpy(out, m_bytes.constData() + offset, static_cast<size_t>(len));
        return true;
    }
    while (len > 0) {
        const ssize_t n = ::pread(m_fd, out, static_cast<size_t>(len), offset);
        if (n < 0 && errno == EINTR)
            continue;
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
    if (!readAt(offset, out.data(), len))
        return fail(QStringLiteral("read error: %1").arg(systemError()));
    return out;
}

Status Storage::writeAt(qint64 offset, QByteArrayView data)
{
    if (!m_writable || m_fd < 0)
        return fail(QStringLiteral("the file is open read-only"));
    const char* p = data.data();
    qint64 left = data.size();
    qint64 at = offset;
    while (left > 0) {
        const ssize_t n = ::pwrite(m_fd, p, static_cast<size_t>(left), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(QStringLiteral("write error: %1").arg(systemError()));
        p += n;
        at += n;
        left -= n;
    }
    if (at > m_size)
        m_size = at;
    startWriteback();
    return {};
}

void Storage::startWriteback()
{
#ifdef __linux__
    // A long import writes hundreds of megabytes: have them written out as
    // they come, so that the sync at its end does not wait for all of them.
    constexpr qint64 kWritebackStep = 32 << 20;
    if (m_size - m_writtenBack < kWritebackStep)
        return;
    ::sync_file_range(m_fd, m_writtenBack, m_size - m_writtenBack, SYNC_FILE_RANGE_WRITE);
    m_writtenBack = m_size;
#endif
}

Status Storage::truncate(qint64 size)
{
    if (!m_writable || m_fd < 0)
        return fail(QStringLiteral("the file is open read-only"));
    if (::ftruncate(m_fd, size) != 0)
        return fail(QStringLiteral("cannot truncate: %1").arg(systemError()));
    m_size = size;
    m_writtenBack = std::min(m_writtenBack, size);
    return {};
}

Status Storage::sync()
{
    if (m_fd >= 0 && m_writable && ::fsync(m_fd) != 0)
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
