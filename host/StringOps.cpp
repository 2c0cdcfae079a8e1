#include "host/StringOps.h"

#include <array>
#include <vector>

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

} // namespace host
