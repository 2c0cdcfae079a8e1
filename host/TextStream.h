#pragma once

#include <QString>

#include <memory>

class TextStreamImpl;

// A text file opened for reading ("r") or created anew for writing ("nw").
//
// Reading: LF, CR/LF and a lone CR each end a line; a last line without an end
// is a line; Ctrl-Z (0x1A) ends the input. A file that is valid UTF-8 (a BOM is
// skipped) is read as UTF-8, any other as Windows-1252. NUL bytes read as
// U+FFFD so that no text is cut. Writing: UTF-8, CR/LF line ends.
//
// Only regular files are opened: a directory, a FIFO or a device is refused
// at once, never waited on.
class TextStream {
public:
    TextStream();
    ~TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    bool open(const QString& path, const QString& mode);
    bool isOpen() const;
    // The next line without its end; false at the end of input, leaving "".
    bool readline(QString& line);
    // False when the text could not be written.
    bool writestring(QStringView text);
    bool writeline(QStringView text);
    // False when buffered text could not be written out.
    bool close();
    // Why the last open, read or write failed: "Cannot open PATH: REASON".
    QString errorString() const;
    // The REASON alone: the system's ("No such file or directory", "No space
    // left on device"), "is a directory" or "is not a regular file".
    QString errorReason() const;

private:
    std::unique_ptr<TextStreamImpl> m_impl;
};
