#pragma once

#include <QByteArrayView>
#include <QString>

// Decoding shared by text streams and memo values: a file is UTF-8 when it is
// valid UTF-8, otherwise Windows-1252; NUL reads as U+FFFD so that no text is cut.
namespace textdecoding {

constexpr char kCtrlZ = 0x1A;

bool isValidUtf8(QByteArrayView bytes);
// Length of a UTF-8 byte order mark at the start of bytes (0 or 3).
qsizetype bomLength(QByteArrayView bytes);
// Bytes up to the first Ctrl-Z, which ends a DOS text.
QByteArrayView beforeCtrlZ(QByteArrayView bytes);
// Bytes of a known encoding to text, NUL becoming U+FFFD.
QString decode(QByteArrayView bytes, bool utf8);
// A whole file's bytes to text: BOM skipped, encoding chosen, Ctrl-Z ends the text.
QString decodeWhole(QByteArrayView bytes);
// The same text as decodeWhole() reads, encoded in the code page, made from
// the bytes in place: no text is made of it on the way. replaced counts the
// characters the code page cannot hold, which became '?'.
void decodeWholeTo(int codePage, QByteArray& bytes, qsizetype& replaced);

} // namespace textdecoding
