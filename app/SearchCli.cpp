#include "app/SearchCli.h"

#include "app/ExitStatus.h"
#include "app/TerminalUi.h"
#include "host/TerminalText.h"
#include "search/SearchIndex.h"
#include "table/TIList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

constexpr int kDefaultLimit = 20;

// One hit a line: tabs and line ends inside a value become spaces, and no
// control character from a document reaches the terminal: it is shown escaped
// there, and elsewhere becomes a space.
QString cell(QStringView text, bool terminal)
{
    QString s = text.toString();
    for (QChar& c : s) {
        if (c.category() == QChar::Other_Control && (!terminal || c == u'\t' || c == u'\n' || c == u'\r'))
            c = u' ';
    }
    return terminal ? host::escapeControls(s, host::Controls::TerminalLine) : s;
}

// Marked in bold on a terminal, in brackets elsewhere.
QString markedSnippet(const search::Snippet& snippet, bool terminal)
{
    const QString open = terminal ? QStringLiteral("\x1b[1m") : QStringLiteral("[");
    const QString close = terminal ? QStringLiteral("\x1b[0m") : QStringLiteral("]");
    const QStringView text(snippet.text);
    QString out;
    qsizetype at = 0;
    for (const search::TextSpan& m : snippet.marks) {
        out += cell(text.sliced(at, m.start - at), terminal) + open + cell(text.sliced(m.start, m.length), terminal)
            + close;
        at = m.start + m.length;
    }
    return out + cell(text.sliced(at), terminal);
}

} // namespace

Result<search::SearchResult> searchTable(
    CliContext& ctx, const QString& tablePath, const search::Query& query, int limit)
{
    auto index = search::SearchIndex::open(tablePath);
    if (!index)
        return fail(index.error());

    TerminalUi ui(ctx.out, ctx.err, ctx.in);
    ui.setProgressLine(ctx.interactive);
    const QLocale numbers(QLocale::English);
    const auto progress = [&](const search::IndexProgress& p) {
        // Shown only while records are being indexed, not for the check alone.
        if (p.processed < p.records)
            ui.setProgress(QStringLiteral("Indexing %1 of %2")
                               .arg(numbers.toString(qlonglong(p.processed)), numbers.toString(qlonglong(p.records))));
    };
    auto updated = (*index)->update({}, progress);
    ui.endProgress();
    if (!updated)
        return fail(updated.error());
    // A damaged index that only the search sees is made anew inside it.
    auto result = limit > 0 ? (*index)->search(query, limit, progress) : (*index)->count(query, progress);
    ui.endProgress();
    return result;
}

int runSearch(CliContext& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Searches the documents of TILIST.DB. Words must all match; \"a phrase\", a OR b, -word, word*,\n"
        "and title:, product:, os:, version:, name: before a word or phrase narrow the search."));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"), QStringLiteral("The hits as JSON: the total and an array of hits."));
    const QCommandLineOption countOption(
        QStringLiteral("count"), QStringLiteral("Only the number of documents that match."));
    const QCommandLineOption limitOption(QStringLiteral("limit"),
        QStringLiteral("At most N hits (default %1).").arg(kDefaultLimit), QStringLiteral("N"));
    parser.addOptions({ jsonOption, countOption, limitOption });
    parser.addPositionalArgument(
        QStringLiteral("QUERY"), QStringLiteral("What to look for."), QStringLiteral("QUERY..."));
    // "-word" is a query's own: only our options go to the parser, the rest is the query.
    QStringList options { args.value(0) };
    QStringList words;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--") {
            words += args.mid(i + 1);
            break;
        }
        const QString name = a.section(u'=', 0, 0);
        // -C and --version go to the parser too, which says they go before the command.
        if (name == u"--json" || name == u"--count" || name == u"--limit" || a == u"-h" || a == u"--help" || a == u"-?"
            || a == u"-C" || name == u"--version") {
            options << a;
            if (a == u"--limit" && i + 1 < args.size())
                options << args[++i];
        } else if (a.startsWith(u"--")) {
            // A mistyped option is not a word to leave out: "--limt 5" would search for 5.
            ctx.error(QStringLiteral("search: unknown option %1 (after --, it is part of the query)").arg(name));
            return exitStatus(ErrorKind::Usage);
        } else {
            words << a;
        }
    }
    if (const auto stop = parseCommandLine(ctx, parser, options))
        return *stop;
    if (words.isEmpty()) {
        ctx.error(QStringLiteral("search needs a QUERY"));
        return exitStatus(ErrorKind::Usage);
    }
    int limit = kDefaultLimit;
    if (parser.isSet(limitOption)) {
        bool ok = false;
        limit = parser.value(limitOption).toInt(&ok);
        if (!ok || limit < 1) {
            ctx.error(
                QStringLiteral("--limit takes a number of hits, 1 or more, not '%1'").arg(parser.value(limitOption)));
            return exitStatus(ErrorKind::Usage);
        }
    }
    const auto query = search::Query::parse(words.join(u' '));
    if (!query) {
        ctx.error(query.error());
        return exitStatus(ErrorKind::Usage);
    }
    QString path;
    if (const auto stop = findTable(ctx, path))
        return *stop;
    const bool countOnly = parser.isSet(countOption);
    auto result = searchTable(ctx, path, *query, countOnly ? 0 : limit);
    if (!result) {
        ctx.error(result.error());
        return exitStatus(result.kind());
    }

    if (countOnly) {
        ctx.out << result->matches << '\n';
        ctx.out.flush();
        return result->matches > 0 ? 0 : exitStatus(ErrorKind::NotFound);
    }
    if (parser.isSet(jsonOption)) {
        QJsonArray hits;
        int rank = 0;
        for (const search::Hit& h : result->hits) {
            QJsonObject o;
            o.insert(u"TIName", h.name);
            o.insert(u"TITitle", h.title);
            o.insert(u"rank", ++rank);
            o.insert(u"snippet", markedSnippet(h.snippet, false));
            hits.append(o);
        }
        QJsonObject answer;
        answer.insert(u"total", qint64(result->matches));
        answer.insert(u"hits", hits);
        const QString json = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Indented));
        ctx.out << (host::isTerminal(ctx.out) ? host::escapeJsonControls(json) : json);
    } else {
        const bool terminal = host::isTerminal(ctx.out);
        for (const search::Hit& h : result->hits)
            ctx.out << cell(h.name, terminal) << '\t' << cell(h.title, terminal) << '\t'
                    << markedSnippet(h.snippet, terminal) << '\n';
    }
    ctx.out.flush();
    return result->hits.isEmpty() ? exitStatus(ErrorKind::NotFound) : 0;
}
