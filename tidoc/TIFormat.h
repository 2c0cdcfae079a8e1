#pragma once

#include "host/StringOps.h"

#include <QDate>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstddef>

// The TI document's format, one rule book for the reader and the writer: the
// header's keywords, what a repeated page header is, the section labels in
// the order they come, and the date forms.
namespace tidoc {

// Arrays, not views, so that the inline keyword check compares a known length.
inline constexpr char16_t kProduct[] = u"PRODUCT";
inline constexpr char16_t kNumber[] = u"NUMBER";
inline constexpr char16_t kVersion[] = u"VERSION";
inline constexpr char16_t kOs[] = u"OS";
inline constexpr char16_t kDate[] = u"DATE";
inline constexpr char16_t kPage[] = u"PAGE";
inline constexpr char16_t kTitle[] = u"TITLE";

// The optional sections before the body, in the order the reader looks for them.
inline constexpr std::array<QStringView, 3> kSectionNames { u"Intended Audience", u"Prerequisites", u"Purpose" };

// The keyword's length when text starts with it, else 0; inline, as it runs
// for most body lines.
template <std::size_t N> qsizetype keywordAtStart(QStringView text, const char16_t (&keyword)[N])
{
    constexpr qsizetype size = N - 1;
    return text.size() >= size && std::equal(keyword, keyword + size, text.utf16()) ? size : 0;
}

// The header as it repeats at the top of every page of the body: a keyword,
// optional spaces and a colon. A line that merely starts with the keyword's
// letters ("OS/2 users", "DATES to remember") is text. One comparison per line
// since the keywords' first letters differ. NUMBER and PAGE never start a
// header line.
inline bool isPageHeader(QStringView trimmed)
{
    if (trimmed.isEmpty())
        return false;
    qsizetype size = 0;
    switch (trimmed.front().unicode()) {
    case u'P':
        size = keywordAtStart(trimmed, kProduct);
        break;
    case u'V':
        size = keywordAtStart(trimmed, kVersion);
        break;
    case u'O':
        size = keywordAtStart(trimmed, kOs);
        break;
    case u'D':
        size = keywordAtStart(trimmed, kDate);
        break;
    case u'T':
        size = keywordAtStart(trimmed, kTitle);
        break;
    default:
        break;
    }
    if (size == 0)
        return false;
    while (size < trimmed.size() && host::isSpace(trimmed[size]))
        ++size;
    return size < trimmed.size() && trimmed[size] == u':';
}

// The date forms the date line may carry: "July 20, 1995", "Jul 20 1995",
// "Sept. 3, 1994", "20 July 1995", "7/20/95", "7/20/1995", "07-20-95",
// "1995-07-20"; two-digit years 50-99 are 19xx, 00-49 20xx. Month names in any
// case, full or shortened, with or without a dot; spaces around the date are
// ignored. A null date when the text is no date or an impossible one
// (February 30).
QDate date(QStringView text);
// The date as the writer puts it on the date line ("March 3, 1994"); "" for a
// blank date.
QString dateText(const QDate& date);

} // namespace tidoc
