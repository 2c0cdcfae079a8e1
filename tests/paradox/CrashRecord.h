#pragma once

#include "tests/paradox/TiShape.h"

// Record i of the crash test: memo sizes cycle through every way a memo is stored.
inline std::vector<paradox::Value> crashRecord(std::int64_t i)
{
    static const int lengths[] = { 0, 30, 240, 700, 1900, 3000, 20000 };
    std::vector<paradox::Value> r(11);
    r[Name] = QStringLiteral("TI%1").arg(i);
    r[Title] = QStringLiteral("Title of %1").arg(i);
    r[Date] = QDate(1990, 1, 1).addDays(i);
    const int n = lengths[i % 7];
    if (n)
        r[Text] = QString(n, QChar(u'a' + char16_t(i % 26)));
    if (i % 3 == 0)
        r[Audience] = QString(100 + int(i % 50), QChar(u'A' + char16_t(i % 26)));
    return r;
}
