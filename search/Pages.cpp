#include "search/Pages.h"

#include <QLocale>

#include <algorithm>

namespace search {

QString matchSummary(std::int64_t matches, std::int64_t shown)
{
    const QLocale locale;
    const QString count = matches == 1 ? QStringLiteral("1 document matches")
                                       : QStringLiteral("%1 documents match").arg(locale.toString(qlonglong(matches)));
    if (shown >= matches)
        return count;
    return QStringLiteral("%1; best %2 shown").arg(count, locale.toString(qlonglong(shown)));
}

int nextLimit(std::int64_t shown, std::int64_t matches)
{
    if (shown >= matches)
        return int(shown);
    return int(std::min<std::int64_t>(matches, shown + kPageSize));
}

} // namespace search
