#include "host/TextStream.h"
#include "host/FileReason.h"

#include "host/Ascii.h"
#include "host/LineScan.h"
#include "host/TextDecoding.h"

#include <QFile>
#include <QStringEncoder>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using linescan::assignLatin1;
using linescan::kClasses;
using linescan::LineEnd;
using linescan::nextNonPlain;
using linescan::Plain;
using linescan::Special;

// The first read is small: many callers only look at the first lines of a file.
constexpr qsizetype kFirstRead = 4 * 1024;
constexpr qsizetype kChunk = 64 * 1024;
// A buffer grown for a huge line is not kept for the next file.
constexpr qsizetype kKeepCapacity = 1024 * 1024;

// Why fd, just opened without blocking, is no text file to use; "" when it is one.
// Blocking is then turned back on: a FIFO or a device never gets as far.
QString checkRegular(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return host::describe(errno);
    if (QString why = host::notRegularFile(st); !why.isEmpty())
        return why;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return host::describe(errno);
    return {};
}

} // namespace

class TextStreamImpl {
public:
    enum class Mode { Closed, Read, Write };
    // Undecided while every byte read so far is ASCII, which both encodings read alike.
    enum class Codec { Undecided, Utf8, Cp1252 };

    ~TextStreamImpl() { closeFd(); }

    bool openRead(const QString& path);
    bool openWrite(const QString& path);
    bool readline(QString& line);
    bool write(QStringView text, bool lineEnd);
    bool close();
    void closeFd();
    void releaseLargeBuffer();

    // Reading.
    bool fill();
    bool ensureCapacity(qsizetype capacity);
    void decide(qsizetype from);
    void readError(int error);

    // Writing.
    bool flush();
    void writeError(const QString& what, int error);

    void setError(const QString& what, const QString& reason)
    {
        m_reason = reason;
        m_error = what + u' ' + m_path + u": " + reason;
    }

    Mode m_mode = Mode::Closed;
    int m_fd = -1;
    QString m_path;
    QString m_error;
    QString m_reason;

    std::unique_ptr<char[]> m_buf;
    qsizetype m_capacity = 0;
    qsizetype m_pos = 0; // start of the next line
    qsizetype m_len = 0; // bytes in the buffer
    qsizetype m_scan = 0; // bytes of the current line already scanned
    bool m_special = false; // the scanned part of the line has a Special byte
    bool m_eof = false; // nothing more to read from the file
    bool m_ended = false; // no more lines
    bool m_skipLf = false; // the last line ended with CR
    Codec m_codec = Codec::Undecided;

    QByteArray m_out; // sized to its capacity; m_outLen bytes are in use
    qsizetype m_outLen = 0;
    qint64 m_written = 0;
    qint64 m_oldSize = 0; // the file's length when opened for writing
    bool m_regular = false;
    bool m_failed = false;
    QStringEncoder m_encoder { QStringEncoder::Utf8, QStringConverter::Flag::Stateless };
};

void TextStreamImpl::releaseLargeBuffer()
{
    if (m_capacity > kKeepCapacity) {
        m_buf.reset();
        m_capacity = 0;
        m_pos = m_len = m_scan = 0;
    }
}

void TextStreamImpl::closeFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_mode = Mode::Closed;
}

bool TextStreamImpl::ensureCapacity(qsizetype capacity)
{
    if (capacity <= m_capacity)
        return true;
    qsizetype grown = std::max(capacity, m_capacity * 2);
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size_t(grown)]);
    if (!buf)
        return false;
    if (m_len)
        std::memcpy(buf.get(), m_buf.get(), size_t(m_len));
    m_buf = std::move(buf);
    m_capacity = grown;
    return true;
}

void TextStreamImpl::readError(int error)
{
    setError(QStringLiteral("Cannot read"), host::describe(error));
    m_eof = true;
}

// Reads more bytes behind those of the current line; false when none came.
bool TextStreamImpl::fill()
{
    if (m_eof)
        return false;
    if (m_pos > 0) {
        std::memmove(m_buf.get(), m_buf.get() + m_pos, size_t(m_len - m_pos));
        m_len -= m_pos;
        m_scan -= m_pos;
        m_pos = 0;
    }
    if (m_capacity - m_len < kChunk / 2 && !ensureCapacity(m_len + kChunk)) {
        readError(ENOMEM);
        return false;
    }
    const qsizetype want = m_capacity - m_len;
    for (;;) {
        const ssize_t n = ::read(m_fd, m_buf.get() + m_len, size_t(want));
        if (n > 0) {
            m_len += n;
            return true;
        }
        if (n == 0) {
            m_eof = true;
            return false;
        }
        if (errno != EINTR) {
            readError(errno);
            return false;
        }
    }
}

// At the first non-ASCII byte the encoding of the whole file is decided, once:
// the rest of the file is read and checked for valid UTF-8.
void TextStreamImpl::decide(qsizetype from)
{
    struct stat st;
    qsizetype expected = 0;
    if (::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
        if (at >= 0 && st.st_size > at)
            expected = qsizetype(st.st_size - at);
    }
    if (expected > 0 && !ensureCapacity(m_len + expected + 1))
        readError(ENOMEM);
    while (!m_eof) {
        if (m_len == m_capacity && !ensureCapacity(m_capacity + kChunk)) {
            readError(ENOMEM);
            break;
        }
        const ssize_t n = ::read(m_fd, m_buf.get() + m_len, size_t(m_capacity - m_len));
        if (n > 0)
            m_len += n;
        else if (n == 0)
            m_eof = true;
        else if (errno != EINTR)
            readError(errno);
    }
    const QByteArrayView rest(m_buf.get() + from, m_len - from);
    m_codec = textdecoding::isValidUtf8(textdecoding::beforeCtrlZ(rest)) ? Codec::Utf8 : Codec::Cp1252;
}

bool TextStreamImpl::openRead(const QString& path)
{
    m_path = path;
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        setError(QStringLiteral("Cannot open"), host::describe(errno));
        return false;
    }
    if (const QString notText = checkRegular(m_fd); !notText.isEmpty()) {
        setError(QStringLiteral("Cannot open"), notText);
        closeFd();
        return false;
    }
    m_pos = m_len = m_scan = 0;
    releaseLargeBuffer();
    if (!ensureCapacity(kChunk)) {
        setError(QStringLiteral("Cannot open"), host::describe(ENOMEM));
        closeFd();
        return false;
    }
    m_mode = Mode::Read;
    m_special = m_eof = m_ended = m_skipLf = false;
    m_codec = Codec::Undecided;

    for (;;) {
        const ssize_t n = ::read(m_fd, m_buf.get(), size_t(std::min(kFirstRead, m_capacity)));
        if (n >= 0) {
            m_len = n;
            m_eof = n == 0;
            break;
        }
        if (errno != EINTR) {
            setError(QStringLiteral("Cannot read"), host::describe(errno));
            closeFd();
            return false;
        }
    }
    const qsizetype bom = textdecoding::bomLength(QByteArrayView(m_buf.get(), m_len));
    if (bom) {
        decide(bom);
        m_pos = m_scan = bom;
    }
    return true;
}

bool TextStreamImpl::readline(QString& line)
{
    if (m_mode != Mode::Read || m_ended) {
        line = QString();
        return false;
    }
    for (;;) {
        if (m_skipLf) {
            if (m_pos == m_len && fill())
                continue;
            if (m_pos < m_len && m_buf[m_pos] == '\n')
                m_scan = ++m_pos;
            m_skipLf = false;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_buf.get());
        qsizetype i = m_scan;
        for (;;) {
            i = nextNonPlain(bytes, i, m_len);
            if (i == m_len || kClasses[bytes[i]] == LineEnd)
                break;
            m_special = true;
            if (bytes[i] >= 0x80 && m_codec == Codec::Undecided) {
                decide(i);
                bytes = reinterpret_cast<const std::uint8_t*>(m_buf.get());
            }
            ++i;
        }
        m_scan = i;
        if (i == m_len) {
            if (fill())
                continue;
            if (m_pos == m_len) {
                m_ended = true;
                line = QString();
                return false;
            }
        }
        // fill() may have moved the line to the start of the buffer.
        const qsizetype end = m_scan;
        if (end < m_len && m_buf[end] == textdecoding::kCtrlZ) {
            m_ended = true;
            if (end == m_pos) {
                line = QString();
                return false;
            }
        } else if (end == m_len) {
            m_ended = true;
        }
        const char* start = m_buf.get() + m_pos;
        const qsizetype size = end - m_pos;
        if (!m_special)
            assignLatin1(line, start, size);
        else
            line = textdecoding::decode(QByteArrayView(start, size), m_codec == Codec::Utf8);
        if (end < m_len) {
            m_skipLf = m_buf[end] == '\r';
            m_pos = m_scan = end + 1;
        } else {
            m_pos = m_scan = end;
        }
        m_special = false;
        return true;
    }
}

bool TextStreamImpl::openWrite(const QString& path)
{
    m_path = path;
    // No O_TRUNC: the file is written over and cut to its new length at close,
    // which gives the same file without the flush ext4 starts on a truncated file.
    // Without blocking: a FIFO with no reader would wait for one for ever.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (m_fd < 0) {
        const int error = errno;
        setError(QStringLiteral("Cannot create"),
            error == ENXIO        ? QStringLiteral("is not a regular file")
                : error == EISDIR ? QStringLiteral("is a directory")
                                  : host::describe(error));
        return false;
    }
    if (const QString notText = checkRegular(m_fd); !notText.isEmpty()) {
        setError(QStringLiteral("Cannot create"), notText);
        closeFd();
        return false;
    }
    struct stat st;
    m_regular = ::fstat(m_fd, &st) == 0;
    m_oldSize = m_regular ? qint64(st.st_size) : 0;
    m_mode = Mode::Write;
    m_written = 0;
    m_failed = false;
    m_outLen = 0;
    if (m_out.size() < kChunk * 2)
        m_out.resize(kChunk * 2);
    return true;
}

void TextStreamImpl::writeError(const QString& what, int error)
{
    if (!m_failed)
        setError(what, host::describe(error));
    m_failed = true;
}

bool TextStreamImpl::flush()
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
            writeError(QStringLiteral("Cannot write"), EIO);
        } else if (errno != EINTR) {
            writeError(QStringLiteral("Cannot write"), errno);
        }
    }
    m_outLen = 0;
    return !m_failed;
}

bool TextStreamImpl::write(QStringView text, bool lineEnd)
{
    if (m_mode != Mode::Write) {
        m_error = m_reason = QStringLiteral("Not open for writing");
        return false;
    }
    if (m_failed)
        return false;
    // Called once per line: the buffer is written out only when a line could
    // not fit, and grows only for a line longer than it. UTF-8 takes at most
    // three bytes for each UTF-16 unit.
    const qsizetype need = text.size() * 3 + 2;
    if (m_outLen + need > m_out.size()) {
        if (!flush())
            return false;
        if (need > m_out.size())
            m_out.resize(need);
    }
    char* const begin = m_out.data();
    char* end = begin + m_outLen;
    const qsizetype plain = ascii::narrowPrefix(text.utf16(), text.size(), end);
    end += plain;
    // Stateless, so the rest can start anywhere: ASCII never splits a surrogate pair.
    if (plain < text.size())
        end = m_encoder.appendToBuffer(end, text.sliced(plain));
    if (lineEnd) {
        *end++ = '\r';
        *end++ = '\n';
    }
    m_outLen = end - begin;
    if (m_outLen >= kChunk)
        return flush();
    return true;
}

bool TextStreamImpl::close()
{
    if (m_mode == Mode::Write) {
        flush();
        // Cut off what is left of an older, longer file (also after a failed write,
        // so that no stale text follows what was written). Only then: a
        // truncate costs more than all the writing of a small file.
        if (m_regular && m_written < m_oldSize && ::ftruncate(m_fd, m_written) != 0)
            writeError(QStringLiteral("Cannot write"), errno);
        if (::close(m_fd) != 0)
            writeError(QStringLiteral("Cannot close"), errno);
        m_fd = -1;
        m_mode = Mode::Closed;
        if (m_out.size() > kKeepCapacity)
            m_out = QByteArray();
        return !m_failed;
    }
    closeFd();
    m_pos = m_len = m_scan = 0;
    releaseLargeBuffer();
    return true;
}

TextStream::TextStream()
    : m_impl(std::make_unique<TextStreamImpl>())
{
}

TextStream::~TextStream()
{
    m_impl->close();
}

bool TextStream::open(const QString& path, const QString& mode)
{
    m_impl->close();
    m_impl->m_error.clear();
    m_impl->m_reason.clear();
    if (mode.compare(u"r", Qt::CaseInsensitive) == 0)
        return m_impl->openRead(path);
    if (mode.compare(u"nw", Qt::CaseInsensitive) == 0)
        return m_impl->openWrite(path);
    m_impl->m_error = m_impl->m_reason = QStringLiteral("Unknown mode \"") + mode + u'"';
    return false;
}

bool TextStream::isOpen() const
{
    return m_impl->m_mode != TextStreamImpl::Mode::Closed;
}

bool TextStream::readline(QString& line)
{
    return m_impl->readline(line);
}

bool TextStream::writestring(QStringView text)
{
    return m_impl->write(text, false);
}

bool TextStream::writeline(QStringView text)
{
    return m_impl->write(text, true);
}

bool TextStream::close()
{
    return m_impl->close();
}

QString TextStream::errorString() const
{
    return m_impl->m_error;
}

QString TextStream::errorReason() const
{
    return m_impl->m_reason;
}
