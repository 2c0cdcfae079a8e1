#include "export/TIDocumentText.h"

#include "host/StringOps.h"
#include "tidoc/TIFormat.h"

#include <array>

namespace {

// LF, as text files here end their lines; the reader takes CR/LF as well.
constexpr QStringView kLineEnd = u"\n";
// Values padded as TI documents pad them, so that NUMBER and PAGE line up.
constexpr qsizetype kValueWidth = 32;
// Where text imported without line ends is broken for reading.
constexpr qsizetype kLineWidth = 76;

void appendLine(QString& out, QStringView line)
{
    out += line;
    out += kLineEnd;
}

// "LABEL : value", without a trailing space for an empty value.
void appendLabelled(QString& out, QStringView label, QStringView value)
{
    out += label;
    out += value.isEmpty() ? QStringView(u" :") : QStringView(u" : ");
    appendLine(out, value);
}

void appendPadded(QString& out, QStringView value)
{
    out += value;
    out += QString(std::max<qsizetype>(1, kValueWidth - value.size()), u' ');
}

// Each line as the reader's text stream cuts it: CR/LF, CR or LF end a line.
template <class Visit> void forEachLine(QStringView text, Visit visit)
{
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        visit(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        visit(text.sliced(start));
}

bool hasLineEnd(QStringView text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// A section imported with line ends: its lines, each with its line end. The
// reader trims the first line and takes the others as they stand; a blank one
// would end the section, so none is written.
void appendSectionLines(QString& out, QStringView memo)
{
    bool first = true;
    forEachLine(memo, [&](QStringView line) {
        if (host::isBlank(line))
            return;
        appendLine(out, first ? host::trimmedView(line) : line);
        first = false;
    });
}

// Text whose lines were trimmed and joined by single spaces, broken again at
// single spaces into lines of about kLineWidth: the reader, trimming each line
// and joining them by one space, gives it back. A body's lines never begin
// with what the reader would drop as a page header.
void appendBrokenAtSpaces(QString& out, QStringView text, bool body)
{
    const qsizetype n = text.size();
    const auto canBreakAt = [&](qsizetype i) {
        return text[i] == u' ' && !host::isSpace(text[i - 1]) && !host::isSpace(text[i + 1])
            && !(body && tidoc::isPageHeader(text.sliced(i + 1)));
    };
    qsizetype start = 0;
    while (start < n) {
        // A first line the reader drops anyway is kept as short as can be.
        const bool dropped = body && start == 0 && tidoc::isPageHeader(text);
        if (n - start <= kLineWidth && !dropped)
            break;
        // The last break within the width, else the first one after it.
        qsizetype breakAt = -1;
        for (qsizetype i = start + 1; i + 1 < n; ++i) {
            if (!canBreakAt(i))
                continue;
            if (breakAt >= 0 && i - start > kLineWidth)
                break;
            breakAt = i;
            if (dropped || i - start > kLineWidth)
                break;
        }
        if (breakAt < 0)
            break;
        appendLine(out, text.sliced(start, breakAt - start));
        start = breakAt + 1;
    }
    if (start < n)
        appendLine(out, text.sliced(start));
}

// A section imported without line ends. Spaces at its ends (left by an older
// import, which ran the lines together as they were) cannot come back: the
// reader trims every line.
void appendRunTogetherSection(QString& out, QStringView memo)
{
    appendBrokenAtSpaces(out, host::trimmedView(memo), false);
}

// A body imported with line ends: every line was stored trimmed, with a space
// and a line end, so each is written trimmed on a line of its own. A line the
// reader would drop as a page header goes onto the line before it, where it
// keeps its words if not its line end.
void appendBodyLines(QString& out, QStringView memo)
{
    bool previousKept = false;
    forEachLine(memo, [&](QStringView line) {
        const QStringView trimmed = host::trimmedView(line);
        if (trimmed.isEmpty())
            return;
        const bool header = tidoc::isPageHeader(trimmed);
        if (header && previousKept) {
            out.chop(kLineEnd.size());
            out += u' ';
            appendLine(out, trimmed);
            return;
        }
        appendLine(out, trimmed);
        previousKept = !header;
    });
}

// A body imported without line ends: its lines, each trimmed and followed by a
// space, in one run.
void appendRunTogetherBody(QString& out, QStringView memo)
{
    QStringView text = memo;
    if (text.endsWith(u' '))
        text.chop(1);
    appendBrokenAtSpaces(out, host::trimmedView(text), true);
}

QStringView firstLine(QStringView text)
{
    const qsizetype end = text.indexOf(kLineEnd);
    return end < 0 ? text : text.first(end);
}

} // namespace

QString TIDocumentText::text(const TIRecord& record)
{
    QString out;
    append(record, out);
    return out;
}

void TIDocumentText::append(const TIRecord& r, QString& out)
{
    const QStringView name = r.TIName;
    out += tidoc::kProduct;
    out += u" : ";
    appendPadded(out, r.TIProduct);
    out += tidoc::kNumber;
    out += u" : ";
    appendLine(out, name.startsWith(u"TI") ? name.sliced(2) : name);
    appendLabelled(out, tidoc::kVersion, r.TIVersion);
    appendLabelled(out, tidoc::kOs, r.TIOS);
    QString dateLine = QStringView(tidoc::kDate).toString() + QStringLiteral(" : ");
    appendPadded(dateLine, tidoc::dateText(r.TIDate));
    // The reader takes the pages from after the slash of the fraction.
    dateLine += tidoc::kPage;
    dateLine += r.TIPages.isEmpty() ? QStringLiteral(" :") : QStringLiteral(" : 1/") + r.TIPages;
    appendLine(out, dateLine);
    appendLabelled(out, tidoc::kTitle, r.TITitle);
    out += kLineEnd;

    // The reader looks for the sections in this order and stops at the first
    // one missing; the line after the last one found is the body's first
    // unless it names the section looked for next.
    const std::array<const QString*, 3> sections { &r.TIAudience, &r.TIPreReqs, &r.TIPurpose };
    qsizetype found = 0;
    bool inOrder = true;
    for (size_t i = 0; i < sections.size(); ++i) {
        const QString& memo = *sections[i];
        if (host::isBlank(memo))
            continue;
        if (qsizetype(i) == found && inOrder)
            ++found;
        else
            inOrder = false;
        // The label alone: no text after the name that a reader might take
        // for the section's.
        appendLine(out, tidoc::kSectionNames[i]);
        out += kLineEnd;
        if (hasLineEnd(memo))
            appendSectionLines(out, memo);
        else
            appendRunTogetherSection(out, memo);
        out += kLineEnd;
    }

    const qsizetype bodyStart = out.size();
    if (hasLineEnd(r.TIText))
        appendBodyLines(out, r.TIText);
    else
        appendRunTogetherBody(out, r.TIText);
    if (inOrder && found < qsizetype(tidoc::kSectionNames.size()) && out.size() > bodyStart
        && firstLine(QStringView(out).sliced(bodyStart)).contains(tidoc::kSectionNames[size_t(found)])) {
        // A page header before it, which the reader passes over, makes that
        // line the body's.
        out.insert(bodyStart, dateLine + kLineEnd);
    }
}
