#pragma once

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <QStringView>

#include <cstring>

// tempMemo.txt, through which each section and body passes on its way to its
// memo field: created anew ("nw") and written as UTF-8 with CR/LF line
// ends, then read back whole into the table's code page. Each open unlinks
// the name and creates a new file exclusively, so that a link left at the
// name is never written through; its length is remembered from the last
// write, so neither side asks the system for it again, and the read-back goes
// through the descriptor the text was written through.
class TempMemo {
public:
    TempMemo() = default;
    ~TempMemo();
    TempMemo(const TempMemo&) = delete;
    TempMemo& operator=(const TempMemo&) = delete;

    bool open(const QString& path, const QString& mode);
    bool isOpen() const { return m_fd >= 0; }
    bool writestring(QStringView text) { return write(text, {}); }
    bool writeline(QStringView text) { return write(text, "\r\n"); }
    // The text, then suffix (ASCII: a space, a line end).
    bool write(QStringView text, QByteArrayView suffix);
    // Text known to be ASCII without NUL or Ctrl-Z, which is its own UTF-8, then suffix.
    bool writeAscii(QByteArrayView text, QByteArrayView suffix)
    {
        // Inline while the line fits the buffer, as nearly every body line does.
        const qsizetype size = text.size() + suffix.size();
        if (m_fd < 0 || m_failed || m_outLen + size >= kChunk || m_outLen + size > m_out.size())
            return writeAsciiSlow(text, suffix);
        char* const end = m_out.data() + m_outLen;
        append(append(end, text), suffix);
        m_outLen += size;
        return true;
    }
    // False when the text could not all be written.
    bool close();
    QString errorString() const { return m_error; }
    // The same without the file's name ("is a directory").
    QString errorReason() const { return m_reason; }
    // The write that failed would have taken the file past the size limit.
    bool reachedFileSizeLimit() const { return m_sizeLimit; }

    // The whole file as a memo value in codePage, decoded as DocumentReader
    // decodes a document, line ends kept; replaced counts the characters that
    // became '?'.
    bool readBack(const QString& path, int codePage, QByteArray& text, qsizetype& replaced);

private:
    static constexpr qsizetype kChunk = 64 * 1024;

    // An empty view may have no data at all, which memcpy must not be given.
    static char* append(char* out, QByteArrayView bytes)
    {
        if (!bytes.isEmpty())
            std::memcpy(out, bytes.data(), size_t(bytes.size()));
        return out + bytes.size();
    }

    bool writeAsciiSlow(QByteArrayView text, QByteArrayView suffix);
    // Room for need more bytes in m_out; false when a flush failed.
    bool reserve(qsizetype need);
    bool flushIfFull();
    void dropKept();
    bool flush();
    void fail(const QString& what, int error);
    void fail(const QString& what, const QString& reason);
    bool readFailure(const QString& path, const QString& reason);

    int m_fd = -1;
    // After close(): still open for the read-back of the text just written.
    int m_kept = -1;
    QString m_path;
    QByteArray m_nativePath; // m_path's bytes
    // The file at m_path is the one this object made there last.
    bool m_madeHere = false;
    QString m_error;
    QString m_reason;
    bool m_failed = false;
    bool m_sizeLimit = false;
    QByteArray m_out;
    qsizetype m_outLen = 0;
    qint64 m_written = 0;
    // Everything written since the open was ASCII without NUL or Ctrl-Z: the
    // text reads back as it is, in every code page.
    bool m_plain = true;
    // The length of the file at m_knownPath as this object last left it; -1 unknown.
    QString m_knownPath;
    qint64 m_knownSize = -1;
    QStringEncoder m_encoder { QStringEncoder::Utf8, QStringConverter::Flag::Stateless };
};
