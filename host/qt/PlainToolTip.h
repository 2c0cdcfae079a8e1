#pragma once

#include <QString>
#include <QTextDocument>

// A tooltip has no text format of its own: Qt takes it for markup when it
// looks like some. Titles, file names and reasons come from outside, so they
// are handed over as markup that shows them as they are, on one line as a
// plain tooltip is.
inline QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}
