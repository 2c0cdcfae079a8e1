#include "host/StringOps.h"

#include <QRegularExpression>

#include <array>
#include <vector>

namespace host {

bool isSpace(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'\f':
    case u'\v':
    case u'\r':
        return true;
    default:
        return false;
    }
}

bool isBlank(QStringView text)
{
    for (QChar c : text) {
        if (!isSpace(c))
            return false;
    }
    return true;
}

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

QString ltrim(const QString& text)
{
    qsizetype begin = 0;
    while (begin < text.size() && isSpace(text[begin]))
        ++begin;
    return begin ? text.sliced(begin) : text;
}

QString rtrim(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && isSpace(text[end - 1]))
        --end;
    return end < text.size() ? text.first(end) : text;
}

bool match(const QString& text, QStringView pattern, std::initializer_list<QString*> captures)
{
    static constexpr QStringView run = u"..";
    // Runs found so far, as (start, length) in text; stored only when all fits.
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    qsizetype pos = 0; // in text
    qsizetype p = 0; // in pattern
    bool inRun = false; // a run is open at pos, waiting for the next literal
    qsizetype runStart = 0;
    while (p < pattern.size()) {
        if (pattern.sliced(p).startsWith(run)) {
            if (inRun)
                runs.emplace_back(runStart, 0); // two runs in a row: the first is empty
            inRun = true;
            runStart = pos;
            p += run.size();
            continue;
        }
        qsizetype next = pattern.indexOf(run, p);
        if (next < 0)
            next = pattern.size();
        const QStringView literal = pattern.sliced(p, next - p);
        p = next;
        qsizetype at;
        if (!inRun) {
            if (!QStringView(text).sliced(pos).startsWith(literal))
                return false;
            at = pos;
        } else if (p == pattern.size()) {
            // A literal that ends the pattern must end the line.
            if (!text.endsWith(literal) || text.size() - literal.size() < pos)
                return false;
            at = text.size() - literal.size();
        } else {
            at = text.indexOf(literal, pos);
            if (at < 0)
                return false;
        }
        if (inRun)
            runs.emplace_back(runStart, at - runStart);
        inRun = false;
        pos = at + literal.size();
    }
    if (inRun)
        runs.emplace_back(pos, text.size() - pos);
    else if (pos != text.size())
        return false;

    auto r = runs.begin();
    for (QString* capture : captures) {
        if (r == runs.end())
            break;
        if (capture)
            *capture = text.sliced(r->first, r->second);
        ++r;
    }
    return true;
}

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

} // namespace

QDate date(const QString& text)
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
    const QStringView t = trimmedView(text);
    if (t.isEmpty())
        return QDate();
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

} // namespace host
