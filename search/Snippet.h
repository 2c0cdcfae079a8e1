#pragma once

#include "search/Query.h"
#include "table/TIRecord.h"

#include <QList>
#include <QString>

namespace search {

// A line of a record's text around the words a query found, for a hit list.
struct Snippet {
    QString text; // one line: white space runs are one space, "…" where cut
    QList<TextSpan> marks; // the matched words in text
    TIField field = TIField::TIText; // the field it was taken from
};

// The stretch of the record's memo fields (body first) with the most of the
// query's words; the start of the body when none of its memos has any.
Snippet makeSnippet(const Query& query, const TIRecord& record);

} // namespace search
