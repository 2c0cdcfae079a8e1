#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

// Where the bytes of a document file come from: read(2) when empty. Tests
// put a disk that fails in its place.
using ReadFunction = std::function<ssize_t(int fd, char* buffer, size_t count)>;

// A document file as reading took it, before any line of it is looked at: the
// reading can run ahead of the import, on another thread. Its head may be all
// that was read so far, the file staying open for the rest: a duplicate is
// known from its first line, and the rest of it is never needed.
struct ReadDocument {
    ReadDocument() = default;
    ~ReadDocument();
    ReadDocument(ReadDocument&& other) noexcept;
    ReadDocument& operator=(ReadDocument&& other) noexcept;
    ReadDocument(const ReadDocument&) = delete;
    ReadDocument& operator=(const ReadDocument&) = delete;

    bool complete() const { return rest < 0; }

    QString path;
    QByteArray bytes; // the whole file, or its head while rest is open
    qsizetype start = 0; // after a BOM
    bool utf8 = false; // once complete: valid UTF-8 up to a Ctrl-Z, else Windows-1252
    QString error; // why the file was not read; empty when it was
    QString reason; // the same without the file's name
    // Why the rest could not be read ("cannot read: Input/output error"): the
    // bytes end where it failed and are not the whole document.
    QString readError;
    bool tooLarge = false; // refused unread for its size
    int rest = -1; // the open file while only its head is read
    qint64 size = 0; // as it was when opened
};

// The folder the last file was opened in, kept open, so that the next file
// in it is opened by its name: the folders above are not looked up again for
// every file of a run.
class FolderHandle {
public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // As ::open(path, flags); -1 with errno set.
    int open(const QByteArray& path, int flags);

private:
    QByteArray m_folder;
    int m_fd = -1;
};

// Opens the file at path (bytes kept as host/FileName.h keeps them) and reads
// up to headBytes of it, all of it when it is no longer, with a single read. A
// file larger than sizeLimit is refused unread, and so is anything but a
// regular file, without waiting on it. With folder, the file is opened through it.
ReadDocument readDocumentHead(const QString& path, qint64 sizeLimit, qsizetype headBytes, const ReadFunction& read = {},
    FolderHandle* folder = nullptr);
// The steps of reading a document file once it is opened, whoever makes the
// system calls: readDocumentHead makes them one by one, BatchReader through
// io_uring. Each document comes out the same either way.
//
// The file of doc could not be opened (error: why).
void refuseUnopened(ReadDocument& doc, int error);
// The opened file's status (statError: why fstat failed, else 0): how many
// bytes its first read asks for (headBytes > 0 at most, or the whole file),
// doc.bytes made that long; 0 when the file is refused unread, doc saying why.
qsizetype startReading(ReadDocument& doc, const struct stat& st, int statError, qint64 sizeLimit, qsizetype headBytes);
// A read io_uring answered: what it read, or -1 and why.
struct RingAnswer {
    ssize_t count;
    int error;
};
// Reads the want bytes startReading asked for into doc, and on to the end of
// the file unless only a head was asked for; first: the answer of the first
// read when io_uring made it, which may give up (EAGAIN) where read(2) would
// have waited. True when the head was read and the file stays open as
// doc.rest; otherwise the caller closes fd.
bool readOpened(ReadDocument& doc, int fd, qsizetype want, const ReadFunction& read, const RingAnswer* first = nullptr);
// Reads the rest of a document whose head alone was read.
void completeDocument(ReadDocument& document, const ReadFunction& read = {});
// The whole document, read at once.
ReadDocument readDocument(const QString& path, qint64 sizeLimit, const ReadFunction& read = {});
// A document whose bytes are already in memory, read as a file of them would be.
ReadDocument documentFromBytes(QByteArray bytes, const QString& path = QString());

// The document being imported, read line by line ("r") from its file or from
// a document read before (ahead of time, or bytes in memory): LF, CR/LF and a
// lone CR end a line, a last line without an end is a line, Ctrl-Z ends the
// input, NUL reads as U+FFFD. A file that is valid UTF-8 up to a Ctrl-Z (a BOM
// is skipped) is read as UTF-8, any other as Windows-1252. Its bytes are let
// go as soon as the last line is read.
class DocumentReader {
public:
    // A head that holds the first lines of nearly every document.
    static constexpr qsizetype headBytes = 4 * 1024;

    // Files larger than this are refused unread.
    void setSizeLimit(qint64 limit) { m_sizeLimit = limit; }
    // What the files are read with.
    void setReadFunction(ReadFunction read) { m_read = std::move(read); }

    bool open(const QString& path, const QString& mode);
    // Reads the document as it was read, its file only for a rest not yet read.
    bool open(ReadDocument document);
    bool isOpen() const { return m_open; }
    // The next line without its end; false at the end of input, leaving "".
    bool readline(QString& line);
    // The same; ascii: the line's bytes when they are ASCII without NUL (its
    // own UTF-8 and Latin-1), else empty. They stay until the next readline or close.
    bool readline(QString& line, QByteArrayView& ascii);
    bool close();
    // Why the last open failed.
    QString errorString() const { return m_error; }
    // The same without the file's name ("is a directory").
    QString errorReason() const { return m_reason; }
    // The last open refused the file unread for its size, which fileSize() tells.
    bool tooLarge() const { return m_tooLarge; }
    qint64 fileSize() const { return m_size; }
    // Why the open document's text ended before the end of the file ("cannot
    // read: Input/output error"); "" while it did not. The last readline
    // returned false for it, as at the end of input.
    QString readError() const { return m_readError; }

private:
    bool readline(QString& line, QByteArrayView* ascii);
    bool failRead();

    qint64 m_sizeLimit = -1;
    ReadFunction m_read;
    ReadDocument m_doc;
    qsizetype m_pos = 0;
    bool m_open = false;
    bool m_ended = false;
    bool m_tooLarge = false;
    qint64 m_size = 0;
    QString m_error;
    QString m_reason;
    QString m_readError;
};
