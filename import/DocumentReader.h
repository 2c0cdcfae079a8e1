#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A document file as one read took it, before any line of it is looked at:
// the read can run ahead of the import, on another thread.
struct ReadDocument {
    QString path;
    QByteArray bytes; // the whole file
    qsizetype start = 0; // after a BOM
    bool utf8 = false; // valid UTF-8 up to a Ctrl-Z, else Windows-1252
    QString error; // why the file was not read; empty when it was
    bool tooLarge = false; // refused unread for its size
};

// Reads the file at path (bytes kept as host/FileName.h keeps them) whole,
// with a single read when it is a regular file. A file larger than sizeLimit
// is refused unread, and so is anything but a regular file, without waiting
// on it.
ReadDocument readDocument(const QString& path, qint64 sizeLimit);

// The document being imported, read line by line as TextStream reads ("r"):
// LF, CR/LF and a lone CR end a line, Ctrl-Z ends the input, NUL reads as
// U+FFFD. Its bytes are let go as soon as the last line is read.
class DocumentReader {
public:
    // Files larger than this are refused unread.
    void setSizeLimit(qint64 limit) { m_sizeLimit = limit; }
    // The next open of the document's path takes it instead of reading the file.
    void adopt(ReadDocument document) { m_adopted = std::move(document); }

    bool open(const QString& path, const QString& mode);
    bool isOpen() const { return m_open; }
    // The next line without its end; false at the end of input, leaving "".
    bool readline(QString& line);
    bool close();
    // Why the last open failed.
    QString errorString() const { return m_error; }
    // The last open refused the file unread for its size.
    bool tooLarge() const { return m_tooLarge; }

private:
    qint64 m_sizeLimit = -1;
    std::optional<ReadDocument> m_adopted;
    QByteArray m_bytes;
    qsizetype m_pos = 0;
    bool m_utf8 = false;
    bool m_open = false;
    bool m_ended = false;
    bool m_tooLarge = false;
    QString m_error;
};
