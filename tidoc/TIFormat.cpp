#include "tidoc/TIFormat.h"

#include <QLocale>
#include <QRegularExpression>

#include <array>

namespace tidoc {

namespace {

    int monthFromName(QStringView name)
    {
        static const std::array<QStringView, 12> months = { u"january", u"february", u"march", u"april", u"may",
            u"june", u"july", u"august", u"september", u"october", u"november", u"december" };
        if (name.size() < 3)
            return 0;
        for (size_t i = 0; i < months.size(); ++i) {
            // The full name or a shortening of it ("Jul", "Sept").
            if (months[i].startsWith(name, Qt::CaseInsensitive))
                return int(i) + 1;
        }
        return 0;
    }

    int fullYear(QStringView digits)
    {
        const int y = digits.toInt();
        if (digits.size() == 2)
            return y >= 50 ? 1900 + y : 2000 + y;
        return y;
    }

    QDate makeDate(int y, int m, int d)
    {
        // QDate accepts any valid combination; an impossible day or month gives a null date.
        return QDate::isValid(y, m, d) ? QDate(y, m, d) : QDate();
    }

    bool isAsciiDigit(QChar c)
    {
        return c.unicode() >= u'0' && c.unicode() <= u'9';
    }

    bool isAsciiLetter(QChar c)
    {
        const char16_t u = c.unicode() | 0x20;
        return u >= u'a' && u <= u'z';
    }

    // "March 3, 1994", the form nearly every document has, read without the
    // expressions; false leaves the text to them. It takes only what the first
    // form matches the same way, spaces being plain spaces.
    bool commonForm(QStringView t, QDate& out)
    {
        const qsizetype n = t.size();
        qsizetype i = 0;
        while (i < n && isAsciiLetter(t[i]))
            ++i;
        const QStringView monthText = t.first(i);
        if (i == 0)
            return false;
        if (i < n && t[i] == u'.')
            ++i;
        while (i < n && t[i] == u' ')
            ++i;
        const qsizetype dayStart = i;
        while (i < n && isAsciiDigit(t[i]))
            ++i;
        const QStringView dayText = t.sliced(dayStart, i - dayStart);
        if (dayText.isEmpty() || dayText.size() > 2)
            return false;
        const qsizetype separator = i;
        while (i < n && t[i] == u' ')
            ++i;
        if (i < n && t[i] == u',') {
            ++i;
            while (i < n && t[i] == u' ')
                ++i;
        } else if (i == separator) {
            return false;
        }
        const qsizetype yearStart = i;
        while (i < n && isAsciiDigit(t[i]))
            ++i;
        const QStringView yearText = t.sliced(yearStart, i - yearStart);
        if (i != n || (yearText.size() != 4 && yearText.size() != 2))
            return false;
        const int month = monthFromName(monthText);
        out = month ? makeDate(fullYear(yearText), month, dayText.toInt()) : QDate();
        return true;
    }

} // namespace

QDate date(QStringView text)
{
    // Month first, day first, M/D/Y or M-D-Y, and Y-M-D; a month by name may be shortened and end in a dot.
    static const std::array<QRegularExpression, 4> forms = {
        QRegularExpression(QStringLiteral(
            "^(?<month>[A-Za-z]+)\\.?\\s*(?<day>[0-9]{1,2})(?:\\s*,\\s*|\\s+)(?<year>[0-9]{4}|[0-9]{2})$")),
        QRegularExpression(QStringLiteral(
            "^(?<day>[0-9]{1,2})\\s+(?<month>[A-Za-z]+)\\.?(?:\\s*,\\s*|\\s+)(?<year>[0-9]{4}|[0-9]{2})$")),
        QRegularExpression(
            QStringLiteral("^(?<month>[0-9]{1,2})([/-])(?<day>[0-9]{1,2})\\2(?<year>[0-9]{4}|[0-9]{2})$")),
        QRegularExpression(QStringLiteral("^(?<year>[0-9]{4})([/-])(?<month>[0-9]{1,2})\\2(?<day>[0-9]{1,2})$")),
    };
    const QStringView t = host::trimmedView(text);
    if (t.isEmpty())
        return QDate();
    if (QDate common; commonForm(t, common))
        return common;
    for (const QRegularExpression& form : forms) {
        const QRegularExpressionMatch m = form.match(t);
        if (!m.hasMatch())
            continue;
        const QStringView monthText = m.capturedView(u"month");
        const int month = monthText.front().isDigit() ? monthText.toInt() : monthFromName(monthText);
        if (!month)
            return QDate();
        return makeDate(fullYear(m.capturedView(u"year")), month, m.capturedView(u"day").toInt());
    }
    return QDate();
}

QString dateText(const QDate& date)
{
    if (!date.isValid())
        return {};
    // English month names whatever the user's locale: the reader knows no others.
    return QLocale::c().toString(date, u"MMMM d, yyyy");
}

} // namespace tidoc
