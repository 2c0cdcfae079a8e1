#include "import/DocumentReader.h"

#include "host/FileName.h"
#include "host/LineScan.h"
#include "host/TextDecoding.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(const QString& what, const QString& path, int error)
{
    return what + u' ' + host::displayFileName(path) + u": " + QString::fromLocal8Bit(std::strerror(error));
}

// Whole or not at all: a short read of a regular file is its end.
bool readAll(int fd, qsizetype expected, QByteArray& bytes, int& error)
{
    // One more byte than the size: the read that fills less is the last.
    qsizetype capacity = expected + 1;
    bytes.resize(capacity);
    qsizetype len = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bytes.data() + len, size_t(capacity - len));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            bytes = QByteArray();
            return false;
        }
        len += n;
        if (len < capacity)
            break;
        // The file grew since it was measured.
        capacity *= 2;
        bytes.resize(capacity);
    }
    bytes.truncate(len);
    return true;
}

} // namespace

ReadDocument readDocument(const QString& path, qint64 sizeLimit)
{
    ReadDocument doc;
    doc.path = path;
    // Non-blocking: a FIFO put where a document was must not stop the run.
    const int fd = ::open(host::fileNameToBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        doc.error = systemError(QStringLiteral("Cannot open"), path, errno);
        return doc;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        doc.error = systemError(QStringLiteral("Cannot open"), path, errno);
    } else if (S_ISDIR(st.st_mode)) {
        doc.error = systemError(QStringLiteral("Cannot open"), path, EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        doc.error = host::displayFileName(path) + QStringLiteral(" is not a regular file");
    } else if (sizeLimit >= 0 && st.st_size > sizeLimit) {
        doc.error = QStringLiteral("larger than a memo can hold (%1 bytes, at most %2)").arg(st.st_size).arg(sizeLimit);
        doc.tooLarge = true;
    } else {
        int error = 0;
        if (!readAll(fd, qsizetype(st.st_size), doc.bytes, error))
            doc.error = systemError(QStringLiteral("Cannot read"), path, error);
    }
    ::close(fd);
    if (!doc.error.isEmpty())
        return doc;
    doc.start = textdecoding::bomLength(doc.bytes);
    const QByteArrayView text = textdecoding::beforeCtrlZ(QByteArrayView(doc.bytes).sliced(doc.start));
    doc.utf8 = textdecoding::isValidUtf8(text);
    return doc;
}

bool DocumentReader::open(const QString& path, const QString& mode)
{
    close();
    m_error.clear();
    m_tooLarge = false;
    if (mode.compare(u"r", Qt::CaseInsensitive) != 0) {
        m_error = QStringLiteral("Unknown mode \"") + mode + u'"';
        return false;
    }
    ReadDocument doc;
    if (m_adopted && m_adopted->path == path)
        doc = std::move(*m_adopted);
    else
        doc = readDocument(path, m_sizeLimit);
    m_adopted.reset();
    m_tooLarge = doc.tooLarge;
    if (!doc.error.isEmpty()) {
        m_error = doc.error;
        return false;
    }
    m_bytes = std::move(doc.bytes);
    m_pos = doc.start;
    m_utf8 = doc.utf8;
    m_ended = false;
    m_open = true;
    return true;
}

bool DocumentReader::readline(QString& line)
{
    if (!m_open || m_ended) {
        line = QString();
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_bytes.constData());
    const qsizetype len = m_bytes.size();
    if (m_pos >= len) {
        m_ended = true;
        m_bytes = QByteArray();
        line = QString();
        return false;
    }
    bool special = false;
    qsizetype end = m_pos;
    for (;;) {
        end = linescan::nextNonPlain(bytes, end, len);
        if (end == len || linescan::kClasses[bytes[end]] == linescan::LineEnd)
            break;
        special = true;
        ++end;
    }
    if (end < len && bytes[end] == textdecoding::kCtrlZ) {
        m_ended = true;
        if (end == m_pos) {
            m_bytes = QByteArray();
            line = QString();
            return false;
        }
    }
    const char* start = m_bytes.constData() + m_pos;
    if (!special)
        linescan::assignLatin1(line, start, end - m_pos);
    else
        line = textdecoding::decode(QByteArrayView(start, end - m_pos), m_utf8);
    if (end == len) {
        m_ended = true;
    } else {
        m_pos = end + 1;
        if (bytes[end] == '\r' && m_pos < len && bytes[m_pos] == '\n')
            ++m_pos;
    }
    // Nothing more will be read: a huge document should not stay while its text is stored.
    if (m_ended)
        m_bytes = QByteArray();
    return true;
}

bool DocumentReader::close()
{
    m_open = false;
    m_ended = false;
    m_bytes = QByteArray();
    m_pos = 0;
    return true;
}
