/*
 * Cuts one line of a record's memo text for a hit list and marks the query's matches in it. The
 * matches of each memo are gathered first, and a window sliding over them picks the stretch with
 * the most different terms. That stretch is fitted to word ends in source positions, then copied
 * with blanks collapsed, which turns the marks into positions in the finished line.
 */
#include "search/Snippet.h"

#include <array>
#include <map>

namespace search {

namespace {

    constexpr qsizetype kWidth = 180; // characters of the source text shown
    constexpr qsizetype kBefore = 50; // of them, before the first mark

    const QString& fieldText(const TIRecord& r, TIField f)
    {
        switch (f) {
        case TIField::TIAudience:
            return r.TIAudience;
        case TIField::TIPreReqs:
            return r.TIPreReqs;
        case TIField::TIPurpose:
            return r.TIPurpose;
        default:
            return r.TIText;
        }
    }

    bool isBlank(QChar c)
    {
        return c.isSpace() || c.category() == QChar::Other_Control;
    }

    struct Window {
        TIField field = TIField::TIText;
        qsizetype anchor = 0;
        // Stays at -1 until a match is found, so the first one wins; still negative after the
        // scan, it means no field matched.
        int distinct = -1;
        int count = 0;
    };

} // namespace

Snippet makeSnippet(const Query& query, const TIRecord& record)
{
    static constexpr std::array kOrder { TIField::TIText, TIField::TIPurpose, TIField::TIPreReqs, TIField::TIAudience };
    Window best;
    // Each field's matches, kept for the one shown: a memo is long to go through again.
    std::array<std::vector<Query::Match>, kOrder.size()> fieldMatches;
    size_t bestOrder = 0;
    for (size_t o = 0; o < kOrder.size(); ++o) {
        const TIField f = kOrder[o];
        fieldMatches[o] = query.matchesByTerm(f, fieldText(record, f));
        const std::vector<Query::Match>& ms = fieldMatches[o];
        // The window that starts at each match and takes in what follows within reach.
        std::map<int, int> inWindow; // term → matches of it in the window
        size_t j = 0;
        for (size_t i = 0; i < ms.size(); ++i) {
            // The last window held one match alone, or this is the first: the match itself counts,
            // however long it is.
            if (j <= i) {
                j = i + 1;
                inWindow = { { ms[i].term, 1 } };
            }
            // Up to 50 of the 180 characters go before the first mark, which leaves 130: a match
            // at 400 takes in those that end by 530.
            const qsizetype limit = ms[i].span.start + (kWidth - kBefore);
            while (j < ms.size() && ms[j].span.start + ms[j].span.length <= limit)
                ++inWindow[ms[j++].term];
            const int distinct = int(inWindow.size());
            const int count = int(j - i);
            // Two terms found once each beat one term found five times. A tie keeps the earlier
            // field, then the earlier match.
            if (distinct > best.distinct || (distinct == best.distinct && count > best.count)) {
                best = Window { f, ms[i].span.start, distinct, count };
                bestOrder = o;
            }
            // Terms at zero are erased because the map's size is the count of different terms.
            if (--inWindow[ms[i].term] == 0)
                inWindow.erase(ms[i].term);
        }
    }

    Snippet out;
    qsizetype from = 0;
    if (best.distinct < 0) {
        // Nothing marked in the memos: the start of the first that has text.
        for (TIField f : kOrder) {
            if (!fieldText(record, f).trimmed().isEmpty()) {
                best.field = f;
                break;
            }
        }
    } else {
        from = std::max<qsizetype>(0, best.anchor - kBefore);
    }
    out.field = best.field;
    const QString& text = fieldText(record, best.field);
    std::vector<Query::Match> bestMatches;
    if (best.distinct >= 0)
        bestMatches = std::move(fieldMatches[bestOrder]);
    const qsizetype n = text.size();
    // Whole words only at both ends, never cutting a mark.
    if (from > 0) {
        qsizetype k = from;
        // From inside a word, go on to the next one, at most up to the anchor.
        while (k < best.anchor && !isBlank(text[k - 1]))
            ++k;
        from = k;
        for (const Query::Match& m : bestMatches) {
            if (m.span.start < from && m.span.start + m.span.length > from)
                from = m.span.start;
        }
    }
    qsizetype to = std::min(n, from + kWidth);
    // A mark across the cut moves it out: with the cut at 180, a mark of 10 characters at 175
    // makes it 185.
    for (const Query::Match& m : bestMatches) {
        if (m.span.start < to && m.span.start + m.span.length > to)
            to = m.span.start + m.span.length;
    }
    // Back to the nearest blank; when there is none after from, the cut stays.
    if (to < n) {
        qsizetype k = to;
        while (k > from && !isBlank(text[k]))
            --k;
        if (k > from)
            to = k;
    }

    QString line;
    line.reserve(to - from + 2);
    auto mark = bestMatches.cbegin();
    bool blank = false;
    qsizetype markStart = -1;
    for (qsizetype k = from; k < to; ++k) {
        while (mark != bestMatches.cend() && mark->span.start + mark->span.length <= k && markStart < 0)
            ++mark;
        if (mark != bestMatches.cend() && k == mark->span.start) {
            // The pending space is written before the mark's start is taken, so it stays outside
            // the mark.
            if (blank && !line.isEmpty())
                line += u' ';
            blank = false;
            markStart = line.size();
        }
        const QChar c = text[k];
        // Only remembered here: it becomes one space once something follows, so the line neither
        // begins nor ends with one.
        if (isBlank(c)) {
            blank = true;
        } else {
            if (blank && !line.isEmpty())
                line += u' ';
            blank = false;
            line += c;
        }
        if (markStart >= 0 && k + 1 == mark->span.start + mark->span.length) {
            out.marks.append(TextSpan { markStart, line.size() - markStart });
            markStart = -1;
            ++mark;
        }
    }
    if (from > 0 && !line.isEmpty()) {
        line.prepend(u'…');
        for (TextSpan& s : out.marks)
            ++s.start;
    }
    if (to < n && !line.isEmpty())
        line += u'…';
    out.text = line;
    return out;
}

} // namespace search
