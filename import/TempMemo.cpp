#include "import/TempMemo.h"
#include "host/FileReason.h"

#include "host/Ascii.h"
#include "host/FileName.h"
#include "host/SafeWrite.h"
#include "host/TextDecoding.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

// A buffer grown for one huge line is not kept.
constexpr qsizetype kKeepCapacity = 1024 * 1024;

} // namespace

TempMemo::~TempMemo()
{
    close();
    dropKept();
}

void TempMemo::dropKept()
{
    if (m_kept >= 0)
        ::close(m_kept);
    m_kept = -1;
}

void TempMemo::fail(const QString& what, int error)
{
    if (!m_failed)
        m_sizeLimit = error == EFBIG;
    fail(what, host::describe(error));
}

bool TempMemo::readFailure(const QString& path, const QString& reason)
{
    m_error = QStringLiteral("Cannot read ") + host::displayFileName(path) + u": " + reason;
    m_reason = reason;
    return false;
}

void TempMemo::fail(const QString& what, const QString& reason)
{
    if (!m_failed) {
        m_error = what + u' ' + host::displayFileName(m_path) + u": " + reason;
        m_reason = reason;
    }
    m_failed = true;
}

bool TempMemo::open(const QString& path, const QString& mode)
{
    close();
    dropKept();
    m_error.clear();
    m_reason.clear();
    m_failed = false;
    m_sizeLimit = false;
    if (mode.compare(u"nw", Qt::CaseInsensitive) != 0) {
        m_error = QStringLiteral("Unknown mode \"") + mode + u'"';
        m_reason = m_error;
        return false;
    }
    if (path != m_path || m_nativePath.isEmpty()) {
        m_path = path;
        m_nativePath = host::fileNameToBytes(path);
        m_madeHere = false;
    }
    // A new file each time: whatever had the name (a link to another file, a
    // file with other links) is removed, never written through. The file made
    // here the last time is removed unseen: whatever took its place since
    // makes the exclusive create fail, and is then looked at.
    QString why;
    m_fd = -1;
    if (m_madeHere) {
        ::unlink(m_nativePath.constData());
        m_fd = host::createExclusive(m_nativePath, O_RDWR);
    }
    if (m_fd < 0)
        m_fd = host::createAnew(m_nativePath, O_RDWR, &why);
    m_madeHere = m_fd >= 0;
    if (m_fd < 0) {
        fail(QStringLiteral("Cannot create"), why);
        m_knownSize = -1;
        return false;
    }
    m_knownPath = path;
    m_knownSize = 0;
    m_written = 0;
    m_plain = true;
    m_outLen = 0;
    if (m_out.size() < kChunk * 2)
        m_out.resize(kChunk * 2);
    return true;
}

bool TempMemo::flush()
{
    const char* data = m_out.constData();
    qsizetype left = m_outLen;
    while (left > 0 && !m_failed) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n > 0) {
            data += n;
            left -= n;
            m_written += n;
        } else if (n == 0) {
            fail(QStringLiteral("Cannot write"), EIO);
        } else if (errno != EINTR) {
            fail(QStringLiteral("Cannot write"), errno);
        }
    }
    m_outLen = 0;
    return !m_failed;
}

bool TempMemo::reserve(qsizetype need)
{
    if (m_fd < 0) {
        m_error = QStringLiteral("Not open for writing");
        return false;
    }
    if (m_failed)
        return false;
    if (m_outLen + need > m_out.size()) {
        if (!flush())
            return false;
        if (need > m_out.size())
            m_out.resize(need);
    }
    return true;
}

bool TempMemo::flushIfFull()
{
    if (m_outLen >= kChunk)
        return flush();
    return true;
}

bool TempMemo::write(QStringView text, QByteArrayView suffix)
{
    // A huge line goes out in slices, not through a buffer three times its size.
    while (text.size() > kChunk) {
        qsizetype slice = kChunk;
        if (text[slice - 1].isHighSurrogate())
            --slice;
        if (!write(text.first(slice), {}))
            return false;
        text = text.sliced(slice);
    }
    // UTF-8 takes at most three bytes for each UTF-16 unit.
    if (!reserve(text.size() * 3 + suffix.size()))
        return false;
    char* const begin = m_out.data();
    char* end = begin + m_outLen;
    const qsizetype plain = ascii::narrowPrefix(text.utf16(), text.size(), end);
    if (m_plain)
        m_plain = plain == text.size() && std::memchr(end, 0, size_t(plain)) == nullptr
            && std::memchr(end, 0x1A, size_t(plain)) == nullptr;
    end += plain;
    if (plain < text.size())
        end = m_encoder.appendToBuffer(end, text.sliced(plain));
    m_outLen = append(end, suffix) - begin;
    return flushIfFull();
}

bool TempMemo::writeAsciiSlow(QByteArrayView text, QByteArrayView suffix)
{
    // Sliced as write() slices a huge line: the buffer stays its usual size.
    while (text.size() > kChunk) {
        if (!writeAscii(text.first(kChunk), {}))
            return false;
        text = text.sliced(kChunk);
    }
    if (!reserve(text.size() + suffix.size()))
        return false;
    char* const end = m_out.data() + m_outLen;
    append(append(end, text), suffix);
    m_outLen += text.size() + suffix.size();
    return flushIfFull();
}

bool TempMemo::close()
{
    if (m_fd < 0)
        return true;
    flush();
    // The text is complete; the descriptor stays for reading it back.
    if (m_failed) {
        ::close(m_fd);
    } else {
        m_kept = m_fd;
    }
    m_fd = -1;
    m_knownSize = m_failed ? -1 : m_written;
    if (m_out.size() > kKeepCapacity)
        m_out = QByteArray();
    return !m_failed;
}

bool TempMemo::readBack(const QString& path, int codePage, QByteArray& text, qsizetype& replaced)
{
    close();
    const bool kept = m_kept >= 0 && path == m_path;
    const int fd = kept ? std::exchange(m_kept, -1)
                        : ::open(host::fileNameToBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    dropKept();
    if (fd < 0)
        return readFailure(path, host::describe(errno));
    qint64 expected = path == m_knownPath ? m_knownSize : -1;
    if (expected < 0) {
        struct stat st;
        const QString why = ::fstat(fd, &st) != 0 ? host::describe(errno) : host::notRegularFile(st);
        if (!why.isEmpty()) {
            ::close(fd);
            return readFailure(path, why);
        }
        expected = st.st_size;
    }
    // One byte more than expected: a read that fills less is the whole file.
    QByteArray bytes(qsizetype(expected) + 1, Qt::Uninitialized);
    qsizetype len = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::pread(fd, bytes.data() + len, size_t(bytes.size() - len), len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        len += n;
        if (len < bytes.size())
            break;
        bytes.resize(bytes.size() * 2);
    }
    const int readError = errno;
    ::close(fd);
    if (!ok)
        return readFailure(path, host::describe(readError));
    bytes.truncate(len);
    // What went out plain comes back plain: nothing to decode or replace.
    if (kept && m_plain && len == expected)
        replaced = 0;
    else
        textdecoding::decodeWholeTo(codePage, bytes, replaced);
    text = std::move(bytes);
    return true;
}
