#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

#include <initializer_list>

// The host's string operations. Spaces, for blank lines and trimming, are
// space, tab, form feed, vertical tab and CR.
namespace host {

bool isSpace(QChar c);
// Empty or spaces only.
bool isBlank(QStringView text);
QString ltrim(const QString& text);
QString rtrim(const QString& text);
QStringView trimmedView(QStringView text);

// "..": a run of any characters, possibly empty; every other character stands
// for itself. Each literal part matches at its first occurrence after the
// previous part (a literal that ends the pattern must end the line); the last
// run takes the rest of the line. When the whole line
// fits, the runs are stored in order into the captures given (extra runs are
// not stored); otherwise the captures keep their values.
bool match(const QString& text, QStringView pattern, std::initializer_list<QString*> captures);
// "July 20, 1995", "Jul 20 1995", "Sept. 3, 1994", "20 July 1995", "7/20/95",
// "7/20/1995", "07-20-95", "1995-07-20"; two-digit years 50-99 are 19xx,
// 00-49 20xx. Month names in any case, full or shortened, with or without a
// dot; spaces around the date are ignored. A null date when the text is no
// date or an impossible one (February 30).
QDate date(const QString& text);

} // namespace host
