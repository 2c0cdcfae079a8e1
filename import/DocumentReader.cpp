#include "import/DocumentReader.h"
#include "host/FileReason.h"

#include "host/FileName.h"
#include "host/LineScan.h"
#include "host/TextDecoding.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The message names the file; the reason alone is what a result line gets.
void refuse(ReadDocument& doc, const QString& what, const QString& error, const QString& reason)
{
    doc.error = what + u' ' + host::displayFileName(doc.path) + u": " + error;
    doc.reason = reason;
}

void refuse(ReadDocument& doc, const QString& what, const QString& reason)
{
    refuse(doc, what, reason, reason);
}

ssize_t readSome(const ReadFunction& read, int fd, char* buffer, size_t count)
{
    return read ? read(fd, buffer, count) : ::read(fd, buffer, count);
}

QString cannotRead(int error)
{
    return QStringLiteral("cannot read: ") + host::describe(error);
}

// One read into buffer: the ring's answer when there is one and read(2) would
// have given it too, else read(2) through read, again when interrupted.
ssize_t readPart(const ReadFunction& read, int fd, char* buffer, size_t count, const RingAnswer*& first, int& error)
{
    if (const RingAnswer* answer = std::exchange(first, nullptr)) {
        if (answer->count >= 0 || (answer->error != EINTR && answer->error != EAGAIN)) {
            error = answer->count < 0 ? answer->error : 0;
            return answer->count;
        }
    }
    for (;;) {
        const ssize_t n = readSome(read, fd, buffer, count);
        if (n >= 0 || errno != EINTR) {
            error = n < 0 ? errno : 0;
            return n;
        }
    }
}

// Reads into bytes from len on until the end of the file: a read that gives
// nothing, or less than asked once the file's size is reached. Short of its
// size, a short read may be the text before a block the disk cannot read.
// Grows bytes when the file grew.
bool readOn(const ReadFunction& read, int fd, QByteArray& bytes, qsizetype len, qsizetype capacity, qint64 size,
    int& error, const RingAnswer* first = nullptr)
{
    bytes.resize(capacity);
    for (;;) {
        const ssize_t n = readPart(read, fd, bytes.data() + len, size_t(capacity - len), first, error);
        if (n < 0) {
            bytes.truncate(len);
            return false;
        }
        if (n == 0)
            break;
        len += n;
        if (len < capacity) {
            if (len >= size)
                break;
            continue;
        }
        capacity *= 2;
        bytes.resize(capacity);
    }
    bytes.truncate(len);
    return true;
}

void decide(ReadDocument& doc)
{
    doc.start = textdecoding::bomLength(doc.bytes);
    const QByteArrayView text = textdecoding::beforeCtrlZ(QByteArrayView(doc.bytes).sliced(doc.start));
    doc.utf8 = textdecoding::isValidUtf8(text);
}

} // namespace

ReadDocument::~ReadDocument()
{
    if (rest >= 0)
        ::close(rest);
}

ReadDocument::ReadDocument(ReadDocument&& other) noexcept
    : path(std::move(other.path))
    , bytes(std::move(other.bytes))
    , start(other.start)
    , utf8(other.utf8)
    , error(std::move(other.error))
    , reason(std::move(other.reason))
    , readError(std::move(other.readError))
    , tooLarge(other.tooLarge)
    , rest(std::exchange(other.rest, -1))
    , size(other.size)
{
}

ReadDocument& ReadDocument::operator=(ReadDocument&& other) noexcept
{
    if (this != &other) {
        if (rest >= 0)
            ::close(rest);
        path = std::move(other.path);
        bytes = std::move(other.bytes);
        start = other.start;
        utf8 = other.utf8;
        error = std::move(other.error);
        reason = std::move(other.reason);
        readError = std::move(other.readError);
        tooLarge = other.tooLarge;
        rest = std::exchange(other.rest, -1);
        size = other.size;
    }
    return *this;
}

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FolderHandle::open(const QByteArray& path, int flags)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0 || slash + 1 == path.size())
        return ::open(path.constData(), flags);
    const QByteArrayView folder(path.constData(), slash);
    if (m_fd < 0 || folder != QByteArrayView(m_folder)) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_folder = folder.toByteArray();
        m_fd = ::open(m_folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    // Whatever keeps the folder from being held, the path says why it cannot be opened.
    if (m_fd < 0)
        return ::open(path.constData(), flags);
    return ::openat(m_fd, path.constData() + slash + 1, flags);
}

void refuseUnopened(ReadDocument& doc, int error)
{
    refuse(doc, QStringLiteral("Cannot open"), host::describe(error));
}

qsizetype startReading(ReadDocument& doc, const struct stat& st, int statError, qint64 sizeLimit, qsizetype headBytes)
{
    if (statError) {
        refuse(doc, QStringLiteral("Cannot open"), host::describe(statError));
    } else if (S_ISDIR(st.st_mode)) {
        refuse(doc, QStringLiteral("Cannot open"), host::describe(EISDIR), QStringLiteral("is a directory"));
    } else if (!S_ISREG(st.st_mode)) {
        refuse(doc, QStringLiteral("Cannot open"), QStringLiteral("is not a regular file"));
    } else if (sizeLimit >= 0 && st.st_size > sizeLimit) {
        doc.error = QStringLiteral("larger than a memo can hold (%1 bytes, at most %2)").arg(st.st_size).arg(sizeLimit);
        doc.reason = doc.error;
        doc.tooLarge = true;
        doc.size = st.st_size;
    } else {
        doc.size = st.st_size;
        // One byte more than the size: a read that fills less is the whole file.
        const qsizetype whole = qsizetype(st.st_size) + 1;
        const qsizetype want = whole > headBytes ? headBytes : whole;
        doc.bytes.resize(want);
        return want;
    }
    return 0;
}

bool readOpened(ReadDocument& doc, int fd, qsizetype want, const ReadFunction& read, const RingAnswer* first)
{
    int error = 0;
    if (want <= doc.size) {
        // The head alone.
        qsizetype len = 0;
        for (;;) {
            const ssize_t n = readPart(read, fd, doc.bytes.data() + len, size_t(want - len), first, error);
            if (n <= 0 || (len += n) == want)
                break;
        }
        doc.bytes.truncate(len);
        if (error) {
            doc.bytes.clear();
            refuse(doc, QStringLiteral("Cannot read"), host::describe(error), cannotRead(error));
            return false;
        }
        if (len == want) {
            doc.rest = fd;
            doc.start = textdecoding::bomLength(doc.bytes);
            return true;
        }
    } else if (!readOn(read, fd, doc.bytes, 0, want, doc.size, error, first)) {
        if (doc.bytes.size() >= DocumentReader::headBytes) {
            // As when the rest fails after the head: a duplicate is still known from it.
            doc.readError = cannotRead(error);
        } else {
            doc.bytes.clear();
            refuse(doc, QStringLiteral("Cannot read"), host::describe(error), cannotRead(error));
            return false;
        }
    }
    decide(doc);
    return false;
}

ReadDocument readDocumentHead(
    const QString& path, qint64 sizeLimit, qsizetype headBytes, const ReadFunction& read, FolderHandle* folder)
{
    ReadDocument doc;
    doc.path = path;
    // Non-blocking: a FIFO put where a document was must not stop the run.
    const QByteArray native = host::fileNameToBytes(path);
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    const int fd = folder ? folder->open(native, flags) : ::open(native.constData(), flags);
    if (fd < 0) {
        refuseUnopened(doc, errno);
        return doc;
    }
    struct stat st;
    const int statError = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (const qsizetype want = startReading(doc, st, statError, sizeLimit, headBytes);
        want > 0 && readOpened(doc, fd, want, read))
        return doc;
    ::close(fd);
    return doc;
}

void completeDocument(ReadDocument& doc, const ReadFunction& read)
{
    if (doc.complete())
        return;
    int error = 0;
    // The head stays: a duplicate is known from it whether the rest could be read or not.
    if (!readOn(read, doc.rest, doc.bytes, doc.bytes.size(), std::max<qsizetype>(doc.size + 1, doc.bytes.size() + 1),
            doc.size, error))
        doc.readError = cannotRead(error);
    ::close(doc.rest);
    doc.rest = -1;
    decide(doc);
}

ReadDocument readDocument(const QString& path, qint64 sizeLimit, const ReadFunction& read)
{
    ReadDocument doc = readDocumentHead(path, sizeLimit, 64 * 1024, read);
    completeDocument(doc, read);
    return doc;
}

ReadDocument documentFromBytes(QByteArray bytes, const QString& path)
{
    ReadDocument doc;
    doc.path = path;
    doc.size = bytes.size();
    doc.bytes = std::move(bytes);
    decide(doc);
    return doc;
}

bool DocumentReader::open(const QString& path, const QString& mode)
{
    if (mode.compare(u"r", Qt::CaseInsensitive) != 0) {
        close();
        m_error = QStringLiteral("Unknown mode \"") + mode + u'"';
        m_reason = m_error;
        m_readError.clear();
        m_tooLarge = false;
        m_size = 0;
        return false;
    }
    return open(readDocumentHead(path, m_sizeLimit, headBytes, m_read));
}

bool DocumentReader::open(ReadDocument document)
{
    close();
    m_error.clear();
    m_reason.clear();
    m_readError.clear();
    m_doc = std::move(document);
    m_tooLarge = m_doc.tooLarge;
    m_size = m_doc.size;
    if (!m_doc.error.isEmpty()) {
        m_error = m_doc.error;
        m_reason = m_doc.reason;
        m_doc = ReadDocument();
        return false;
    }
    m_pos = m_doc.start;
    m_ended = false;
    m_open = true;
    return true;
}

bool DocumentReader::readline(QString& line)
{
    return readline(line, nullptr);
}

bool DocumentReader::readline(QString& line, QByteArrayView& ascii)
{
    return readline(line, &ascii);
}

bool DocumentReader::readline(QString& line, QByteArrayView* ascii)
{
    if (ascii)
        *ascii = QByteArrayView();
    if (!m_open || m_ended) {
        // Kept for the bytes of the last line until now.
        m_doc = ReadDocument();
        linescan::clearLine(line);
        return false;
    }
    bool special = false;
    qsizetype end = m_pos;
    for (;;) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_doc.bytes.constData());
        const qsizetype len = m_doc.bytes.size();
        end = linescan::nextNonPlain(bytes, end, len);
        // The rest is read when the line goes past the head, or when its
        // encoding, which the whole file decides, is wanted.
        if (end == len || bytes[end] >= 0x80) {
            if (!m_doc.complete()) {
                completeDocument(m_doc, m_read);
                continue;
            }
            // Where the text is not the file's, nothing more can be told of it.
            if (!m_doc.readError.isEmpty()) {
                linescan::clearLine(line);
                return failRead();
            }
        }
        if (end == len || linescan::kClasses[bytes[end]] == linescan::LineEnd)
            break;
        special = true;
        ++end;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_doc.bytes.constData());
    const qsizetype len = m_doc.bytes.size();
    if (m_pos >= len) {
        m_ended = true;
        m_doc = ReadDocument();
        linescan::clearLine(line);
        return false;
    }
    if (end < len && bytes[end] == textdecoding::kCtrlZ) {
        m_ended = true;
        if (end == m_pos) {
            m_doc = ReadDocument();
            linescan::clearLine(line);
            return false;
        }
    }
    const qsizetype lineStart = m_pos;
    const char* start = m_doc.bytes.constData() + m_pos;
    if (!special)
        linescan::assignLatin1(line, start, end - m_pos);
    else
        line = textdecoding::decode(QByteArrayView(start, end - m_pos), m_doc.utf8);
    if (end == len) {
        m_ended = true;
    } else {
        m_pos = end + 1;
        if (bytes[end] == '\r' && m_pos < len && bytes[m_pos] == '\n')
            ++m_pos;
        // A lone CR ending the head may be the first half of a CR/LF.
        else if (bytes[end] == '\r' && m_pos == len && !m_doc.complete()) {
            completeDocument(m_doc, m_read);
            if (m_pos < m_doc.bytes.size() && m_doc.bytes[m_pos] == '\n')
                ++m_pos;
        }
    }
    // Taken after any read of the rest, which may have moved the bytes.
    if (ascii && !special)
        *ascii = QByteArrayView(m_doc.bytes.constData() + lineStart, end - lineStart);
    // Nothing more will be read: a huge document should not stay while its text is stored.
    else if (m_ended)
        m_doc = ReadDocument();
    return true;
}

bool DocumentReader::failRead()
{
    m_readError = m_doc.readError;
    m_ended = true;
    m_doc = ReadDocument();
    return false;
}

bool DocumentReader::close()
{
    m_open = false;
    m_ended = false;
    m_doc = ReadDocument();
    m_pos = 0;
    return true;
}
