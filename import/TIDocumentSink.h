#pragma once

#include "table/TIRecord.h"

#include <QDate>
#include <QString>
#include <QStringView>

// What the TI reader finds, told in the order it reads the document. A false
// return stops the reading: the document goes no further.
class TIDocumentSink {
public:
    virtual ~TIDocumentSink() = default;

    // The product line gave the document's name; the rest of the header is
    // not read yet, so that a duplicate is known from its first line.
    virtual bool nameKnown(const QString& name) = 0;
    // A header field, trimmed; TIDate comes through headerDate.
    virtual void headerField(TIField field, const QString& value) = 0;
    // Null when the date line's text is no date.
    virtual void headerDate(const QDate& date) = 0;

    // The text of a section (TIAudience, TIPreReqs, TIPurpose) or of the body
    // (TIText) begins; its pieces or body lines follow, then textEnds.
    virtual bool textBegins(TIField field) = 0;
    // A piece of a section, never holding a line end itself; lineEnd: one
    // follows it. ascii: the same piece as the document's bytes, as for bodyLine.
    virtual bool text(QStringView piece, QLatin1StringView ascii, bool lineEnd) = 0;
    // A body line that is kept, trimmed; a space follows it, and a line end
    // when lineEnd. ascii: the same line as the document's bytes when they are
    // ASCII without NUL, else empty, so that it can go on without conversion.
    virtual bool bodyLine(QStringView trimmed, QLatin1StringView ascii, bool lineEnd) = 0;
    virtual bool textEnds() = 0;

    // For the status line: what the reader missed, and the body as it reads it.
    virtual void status(const QString& text) = 0;
};
