#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names are bytes, mostly UTF-8. A byte that is not part of valid UTF-8
// is kept in the text as one of U+DC80..U+DCFF, so that a name read from a
// directory or from the command line opens the same file again.
namespace host {

QString fileNameFromBytes(QByteArrayView bytes);
QByteArray fileNameToBytes(QStringView name);
// The name for messages: each kept byte shows as U+FFFD, a line break as
// "\n" or "\r" (backslash, letter), so that the name never breaks the line it is shown in.
QString displayFileName(QStringView name);

} // namespace host
