#include "host/StringOps.h"

#include <algorithm>
#include <array>

namespace host {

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

namespace {

    using Runs = std::array<std::pair<qsizetype, qsizetype>, maxCaptures>;

    // The runs of pattern in text, as (start, length), and how many there are
    // (more than runs holds when the pattern has more); false when the line does not fit.
    bool findRuns(QStringView text, QStringView pattern, Runs& runs, size_t& runCount)
    {
        static constexpr QStringView run = u"..";
        runCount = 0;
        const auto addRun = [&](qsizetype start, qsizetype length) {
            if (runCount < runs.size())
                runs[runCount] = { start, length };
            ++runCount;
        };
        qsizetype pos = 0; // in text
        qsizetype p = 0; // in pattern
        bool inRun = false; // a run is open at pos, waiting for the next literal
        qsizetype runStart = 0;
        while (p < pattern.size()) {
            if (pattern.sliced(p).startsWith(run)) {
                if (inRun)
                    addRun(runStart, 0); // two runs in a row: the first is empty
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
                if (!text.sliced(pos).startsWith(literal))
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
                addRun(runStart, at - runStart);
            inRun = false;
            pos = at + literal.size();
        }
        if (inRun)
            addRun(pos, text.size() - pos);
        else if (pos != text.size())
            return false;
        return true;
    }

    template <typename Capture, typename Text>
    bool matchInto(const Text& text, QStringView pattern, std::initializer_list<Capture*> captures)
    {
        // On the stack: the import matches every header line.
        Runs runs;
        size_t runCount = 0;
        if (!findRuns(text, pattern, runs, runCount))
            return false;
        // Stored only when all fits.
        const size_t stored = std::min(runCount, runs.size());
        size_t r = 0;
        for (Capture* capture : captures) {
            if (r == stored)
                break;
            if (capture)
                *capture = text.sliced(runs[r].first, runs[r].second);
            ++r;
        }
        return true;
    }

} // namespace

bool match(const QString& text, QStringView pattern, std::initializer_list<QString*> captures)
{
    return matchInto(text, pattern, captures);
}

bool match(QStringView text, QStringView pattern, std::initializer_list<QStringView*> captures)
{
    return matchInto(text, pattern, captures);
}

} // namespace host
