#pragma once

#include "import/TIDocumentSink.h"

#include <QString>
#include <QStringView>

class DocumentReader;

// The TI document reader: takes the header, the optional sections and the
// body from the lines of an open document and tells the sink what they hold.
// It keeps no record and no file of its own, so it reads from memory as well
// as from a file. inText is the current line, which each step leaves for the next.
class TIReader {
public:
    TIReader(DocumentReader& textFile, QString& inText, TIDocumentSink& sink, bool stripCR);

    bool getHeader();
    // False only when the sink refused a section's text.
    bool getOptions();
    // False only when the sink refused the body's text.
    bool getBody();
    // True when the section's text went to the sink; false when the section is
    // absent or the sink refused it (then sinkRefused() tells).
    bool getAsection(QStringView name, TIField field);
    bool getAline();
    static QString trimall(const QString& text);
    // ascii: the bytes of the current line when they are ASCII, else empty.
    bool writeAline(QByteArrayView ascii = {});

    // Why the header is not one ("the first line is not a PRODUCT line");
    // "" when it is, or when the sink stopped the reading.
    const QString& failureReason() const { return m_reason; }
    bool sinkRefused() const { return m_sinkRefused; }

private:
    bool failWith(const QString& reason);
    bool refused();

    DocumentReader& m_textFile;
    QString& m_inText;
    TIDocumentSink& m_sink;
    bool m_stripCR;
    QString m_reason;
    bool m_sinkRefused = false;
};
