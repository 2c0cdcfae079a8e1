#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Single-byte DOS and Windows code pages used by tables and text files.
namespace codepage {

// 437, 850, 852, 1250, 1251, 1252 at least.
bool isSupported(int codePage);
// Bytes in the code page to text; an unsupported code page decodes as 437.
QString decode(int codePage, QByteArrayView bytes);
// Text to the code page; a character the code page cannot hold becomes '?'.
QByteArray encode(int codePage, QStringView text);
// Characters of the text that encode() turns into '?' (a pair of surrogates
// is one character).
qsizetype countUnencodable(int codePage, QStringView text);
// What encode() makes of the text the bytes hold, valid UTF-8 when utf8 or
// else Windows-1252, with NUL read as U+FFFD (as text files are read); done
// in place, since the result is never longer. replaced counts the characters
// that became '?'.
void recode(int codePage, QByteArray& bytes, bool utf8, qsizetype& replaced);

} // namespace codepage
