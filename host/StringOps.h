#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <initializer_list>

// The host's string operations. Spaces, for blank lines and trimming, are
// space, tab, form feed, vertical tab and CR.
namespace host {

// Inline, as the import asks these of every line it reads.
inline bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r' && u != u'\n');
}
// Empty or spaces only.
inline bool isBlank(QStringView text)
{
    for (QChar c : text) {
        if (!isSpace(c))
            return false;
    }
    return true;
}
QString ltrim(const QString& text);
QString rtrim(const QString& text);
inline QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// "..": a run of any characters, possibly empty; every other character stands
// for itself. Each literal part matches at its first occurrence after the
// previous part (a literal that ends the pattern must end the line); the last
// run takes the rest of the line. When the whole line
// fits, the runs are stored in order into the captures given (extra runs are
// not stored, nor those past maxCaptures); otherwise the captures keep their values.
constexpr size_t maxCaptures = 8;
bool match(const QString& text, QStringView pattern, std::initializer_list<QString*> captures);
// The same, the captures views into text: no copies.
bool match(QStringView text, QStringView pattern, std::initializer_list<QStringView*> captures);

} // namespace host
