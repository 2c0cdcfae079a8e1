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

} // namespace codepage
