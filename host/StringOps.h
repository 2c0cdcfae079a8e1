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

} // namespace host
