/*
 * Runs the tilist command line inside the test process, for searching and for exporting by query,
 * and checks its output, messages and exit statuses. The fixture writes a table of documents and
 * points XDG_CACHE_HOME at a directory of the test, where the command builds its own index when
 * first asked. A helper passes an argument list to a Cli whose streams are strings and hands back
 * what came out. Some tests then go behind the command, change the index file or the cache
 * directory, and run it again. Counts such as five hits for "printing" come from the shared
 * fixture documents, so changing those documents changes the expectations of several tests.
 */
#include "app/Cli.h"
#include "app/CliCommand.h"
#include "search/internal/Sqlite.h"
#include "tests/search/SearchFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include <sys/stat.h>

using namespace searchtest;

namespace {

struct CliRun {
    int status;
    QString out;
    QString err;
};

// SetUp and TearDown bracket a change to the process environment, which would otherwise leak into
// tests that run later in the same process.
class SearchCliTest : public SearchTest {
protected:
    // Null when the variable was not set at all, which differs from set but empty; TearDown
    // depends on the difference.
    QByteArray savedCache;

    void SetUp() override
    {
        SearchTest::SetUp();
        // The command line finds its index where the user's cache is.
        savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheDir()));
        // Just the table is written here. No index is opened or updated, so the first search of a
        // test has to build it.
        addDocuments(fixtureDocuments());
    }
    void TearDown() override
    {
        // An unset variable must be unset again: putting back a null value would leave it defined
        // as empty.
        if (savedCache.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", savedCache);
    }

    // Runs "tilist -C <dir> search" followed by args. An empty dir stands for the fixture's own
    // table, so only tests of other tables pass one.
    CliRun search(const QStringList& args, const QString& dir = {})
    {
        // The input string stays empty, so a command that read its standard input would meet the
        // end at once instead of waiting for a terminal.
        QString out, err, in;
        QTextStream o(&out), e(&err), i(&in);
        Cli cli(o, e, i);
        const int status = cli.run(QStringList { QStringLiteral("tilist"), QStringLiteral("-C"),
                                       dir.isEmpty() ? tableDir() : dir, QStringLiteral("search") }
            + args);
        o.flush();
        e.flush();
        return { status, out, err };
    }
};

// export --query writes the documents a search finds, best first.
TEST_F(SearchCliTest, ExportWritesTheHitsOfAQuery)
{
    // Like search(), but for export with the format fixed to jsonl, so that the result can be read
    // back one JSON object per line.
    auto run = [&](const QStringList& args) {
        QString out, err, in;
        QTextStream o(&out), e(&err), i(&in);
        Cli cli(o, e, i);
        const int status = cli.run(QStringList { QStringLiteral("tilist"), QStringLiteral("-C"), tableDir(),
                                       QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("jsonl") }
            + args);
        o.flush();
        e.flush();
        return CliRun { status, out, err };
    };
    // The search's own JSON answer supplies the expected names, so the two commands are held to
    // the same order without the order being written down here.
    const CliRun searched = search({ QStringLiteral("--json"), QStringLiteral("printing") });
    ASSERT_EQ(searched.status, 0) << searched.err.toStdString();
    QStringList expected;
    for (const QJsonValue& hit : QJsonDocument::fromJson(searched.out.toUtf8()).object().value(u"hits").toArray())
        expected << hit.toObject().value(u"TIName").toString();
    // With fewer than two hits the comparison below would say nothing about order.
    ASSERT_GE(expected.size(), 2);

    const QString path = QDir(tableDir()).filePath(QStringLiteral("hits.jsonl"));
    const CliRun exported = run({ QStringLiteral("-o"), path, QStringLiteral("--query"), QStringLiteral("printing") });
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList names;
    // A newline that ends the file leaves an empty last piece after the split, which is not a
    // document.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.isEmpty())
            names << QJsonDocument::fromJson(line).object().value(u"TIName").toString();
    }
    // Both lists are compared unsorted, so a right set of documents in the wrong order fails.
    EXPECT_EQ(names, expected);

    // No match is status 1 and says so on stderr, while the two calls after it are refused as
    // wrong usage with status 2: a query together with a document name, and a query with nothing
    // to look for.
    const CliRun none = run({ QStringLiteral("-o"), QDir(tableDir()).filePath(QStringLiteral("none.jsonl")),
        QStringLiteral("--query"), QStringLiteral("zyzzyvaword") });
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("nothing matches zyzzyvaword"))) << none.err.toStdString();
    const CliRun both = run({ QStringLiteral("-o"), QDir(tableDir()).filePath(QStringLiteral("both.jsonl")),
        QStringLiteral("--query"), QStringLiteral("printer"), QStringLiteral("TI1001") });
    EXPECT_EQ(both.status, 2);
    const CliRun hostile = run({ QStringLiteral("-o"), QDir(tableDir()).filePath(QStringLiteral("bad.jsonl")),
        QStringLiteral("--query"), QStringLiteral("*") });
    EXPECT_EQ(hostile.status, 2);
    EXPECT_FALSE(hostile.err.isEmpty());
}

TEST_F(SearchCliTest, PrintsOneHitALineWithTheWordsMarked)
{
    const CliRun r = search({ QStringLiteral("landscape"), QStringLiteral("printer") });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // Words are joined by "and": other fixture documents hold one of the two words, but TI2683
    // alone holds both.
    ASSERT_EQ(lines.size(), 1) << r.out.toStdString();
    // A line is name, title and snippet, separated by tabs. Three cells also means that no stray
    // tab came through from the document's text.
    const QStringList cells = lines[0].split(u'\t');
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(cells[0], QStringLiteral("TI2683"));
    EXPECT_EQ(cells[1], QStringLiteral("Printing Reports in Landscape"));
    // Not a terminal: brackets, no escape sequences.
    EXPECT_TRUE(cells[2].contains(QStringLiteral("pick [landscape] before printing"))) << cells[2].toStdString();
    // The match ignores case, but the snippet keeps the document's own spelling inside the
    // brackets.
    EXPECT_TRUE(cells[2].contains(QStringLiteral("[Printer] Setup")));
    EXPECT_FALSE(r.out.contains(QChar(0x1B)));
    // The index went to the cache directory, under the program's name.
    EXPECT_TRUE(QFileInfo::exists(search::SearchIndex::indexFile(tablePath(), cacheDir() + QStringLiteral("/tilist"))));
}

TEST_F(SearchCliTest, PutsTheNamedDocumentFirstAndExcludesWithAMinus)
{
    const CliRun byNumber = search({ QStringLiteral("2683") });
    ASSERT_EQ(byNumber.status, 0);
    EXPECT_TRUE(byNumber.out.startsWith(QStringLiteral("TI2683\t"))) << byNumber.out.toStdString();
    // One newline per hit: TI2683 itself and the two documents that mention the number, TI3001 and
    // TI3002.
    EXPECT_EQ(byNumber.out.count(u'\n'), 3);

    // "-landscape" is the query's, not an option.
    const CliRun without = search({ QStringLiteral("printing"), QStringLiteral("-landscape") });
    ASSERT_EQ(without.status, 0) << without.err.toStdString();
    EXPECT_FALSE(without.out.contains(QStringLiteral("TI2683")));
    EXPECT_TRUE(without.out.contains(QStringLiteral("TI2684\tPrinting\t")));
    // After --, everything is the query: "--limit" is an excluded word, not an option without its value.
    QString out, err, in;
    QTextStream o(&out), e(&err), i(&in);
    // runSearch is called directly here, without Cli and its handling of the options before the
    // command name, so the context has to carry the table's directory itself.
    CliContext context { o, e, i, tableDir() };
    EXPECT_EQ(
        runSearch(context, { QStringLiteral("tilist search"), QStringLiteral("--"), QStringLiteral("--limit") }), 2);
    e.flush();
    EXPECT_TRUE(err.contains(QStringLiteral("minus"))) << err.toStdString();
}

TEST_F(SearchCliTest, JsonHasTheFieldsBestFirstAndHonoursTheLimit)
{
    const CliRun r = search({ QStringLiteral("--json"), QStringLiteral("printing") });
    ASSERT_EQ(r.status, 0);
    const QJsonObject answer = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // QJsonObject returns its keys sorted, not in the order they were written. Capitals sort
    // before small letters, which is why TIName and TITitle precede rank below.
    EXPECT_EQ(answer.keys(), (QStringList { QStringLiteral("hits"), QStringLiteral("total") }));
    EXPECT_EQ(answer.value(u"total").toInt(), 5);
    const QJsonArray hits = answer.value(u"hits").toArray();
    ASSERT_EQ(hits.size(), 5) << r.out.toStdString();
    for (int i = 0; i < hits.size(); ++i) {
        const QJsonObject o = hits[i].toObject();
        EXPECT_EQ(o.keys(),
            (QStringList { QStringLiteral("TIName"), QStringLiteral("TITitle"), QStringLiteral("rank"),
                QStringLiteral("snippet") }));
        // Ranks count from 1, so the hit at array index 0 has rank 1.
        EXPECT_EQ(o.value(u"rank").toInt(), i + 1);
    }
    // TI2684 leads because its whole title equals the query, as with "printing" in the query
    // tests.
    EXPECT_EQ(hits[0].toObject().value(u"TIName").toString(), QStringLiteral("TI2684"));
    EXPECT_EQ(hits[0].toObject().value(u"TITitle").toString(), QStringLiteral("Printing"));
    EXPECT_TRUE(hits[0].toObject().value(u"snippet").toString().contains(QStringLiteral("the [printing] chapters")));

    const CliRun limited = search(
        { QStringLiteral("printing"), QStringLiteral("--json"), QStringLiteral("--limit"), QStringLiteral("2") });
    ASSERT_EQ(limited.status, 0);
    const QJsonObject two = QJsonDocument::fromJson(limited.out.toUtf8()).object();
    EXPECT_EQ(two.value(u"hits").toArray().size(), 2);
    // The total is every match, not the hits shown.
    EXPECT_EQ(two.value(u"total").toInt(), 5);
    // The limit is also accepted joined to its option by an equals sign.
    const CliRun one = search({ QStringLiteral("--limit=1"), QStringLiteral("printing") });
    EXPECT_EQ(one.out.count(u'\n'), 1);

    // Without a match the JSON is still printed in full, so a script can parse it whatever the
    // exit status.
    const CliRun none = search({ QStringLiteral("--json"), QStringLiteral("walrus") });
    EXPECT_EQ(none.status, 1);
    const QJsonObject nothing = QJsonDocument::fromJson(none.out.toUtf8()).object();
    EXPECT_EQ(nothing.value(u"hits").toArray().size(), 0);
    // The default of -1 tells a missing total from a real 0.
    EXPECT_EQ(nothing.value(u"total").toInt(-1), 0);
}

TEST_F(SearchCliTest, CountPrintsTheNumberOfMatchingDocumentsWhateverTheLimit)
{
    // Five documents hold "printing". Leaving out "landscape" drops TI2683 and TI3001, which gives
    // 3. A count of 0 is still printed, but with status 1.
    const struct {
        QStringList args;
        const char* out;
        int status;
    } cases[] = {
        { { QStringLiteral("--count"), QStringLiteral("printing") }, "5\n", 0 },
        { { QStringLiteral("--count"), QStringLiteral("--limit"), QStringLiteral("1"), QStringLiteral("printing") },
            "5\n", 0 },
        { { QStringLiteral("printing"), QStringLiteral("-landscape"), QStringLiteral("--count") }, "3\n", 0 },
        { { QStringLiteral("--count"), QStringLiteral("walrus") }, "0\n", 1 },
    };
    for (const auto& c : cases) {
        const CliRun r = search(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(u' ').toStdString();
        EXPECT_EQ(r.out, QString::fromLatin1(c.out)) << c.args.join(u' ').toStdString();
    }
}

TEST_F(SearchCliTest, ExitStatusesAreGrepsAndMessagesSayWhy)
{
    // Status 0 is a hit, 1 a valid query without one, and 2 a request that was refused. Just the
    // last kind writes to stderr in these cases.
    struct Case {
        QStringList args;
        int status;
        const char* message; // part of stderr; "" when stderr stays empty
    };
    // Close pairs mark the boundaries. "NEAR(" is an ordinary word that nothing contains, hence 1,
    // while "*" holds no word at all, hence 2. "--limt" is refused as an option, but "-limt", or
    // "--limt" after a bare "--", is a word to exclude, and "printing" still matches.
    const Case cases[] = {
        { { QStringLiteral("printing") }, 0, "" },
        { { QStringLiteral("walrus") }, 1, "" },
        { {}, 2, "needs a QUERY" },
        { { QStringLiteral("*") }, 2, "Nothing to look for" },
        { { QStringLiteral("-printing") }, 2, "minus" },
        { { QStringLiteral("\"") }, 2, "Nothing to look for" },
        { { QStringLiteral("--limit"), QStringLiteral("0"), QStringLiteral("printing") }, 2, "--limit" },
        { { QStringLiteral("--limit"), QStringLiteral("many"), QStringLiteral("printing") }, 2, "--limit" },
        { { QStringLiteral("printing"), QStringLiteral("--limit") }, 2, "limit" },
        { { QStringLiteral("NEAR(") }, 1, "" },
        { { QString(10000, u'q') }, 1, "" },
        // A mistyped option is refused, not searched for as a word to leave out.
        { { QStringLiteral("--limt"), QStringLiteral("5"), QStringLiteral("printing") }, 2,
            "tilist: search: unknown option --limt" },
        { { QStringLiteral("printing"), QStringLiteral("--jsn=1") }, 2, "unknown option --jsn" },
        { { QStringLiteral("printing"), QStringLiteral("-limt") }, 0, "" },
        { { QStringLiteral("--"), QStringLiteral("--limt"), QStringLiteral("printing") }, 0, "" },
        // A phrase costs as many words as it holds.
        { { u'"' + QStringList(20000, QStringLiteral("printing")).join(u' ') + u'"' }, 2,
            "The query has 20,000 words; at most 64 can be searched for at once." },
    };
    for (const Case& c : cases) {
        const CliRun r = search(c.args);
        // Cut to 40 characters because one query holds 20,000 words and would swamp the failure
        // message.
        EXPECT_EQ(r.status, c.status) << c.args.join(u' ').left(40).toStdString() << ": " << r.err.toStdString();
        if (*c.message)
            EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        else
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
}

TEST_F(SearchCliTest, AMissingTableIsExitStatusOneAnUnreadableOneTwo)
{
    const QString empty = root.filePath(QStringLiteral("empty"));
    // The directory exists but has no table in it, which separates this case from a wrong path.
    ASSERT_TRUE(QDir().mkpath(empty));
    const CliRun missing = search({ QStringLiteral("printing") }, empty);
    // As every command says it.
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("no TILIST.DB"))) << missing.err.toStdString();

    const QString broken = root.filePath(QStringLiteral("broken"));
    ASSERT_TRUE(QDir().mkpath(broken));
    QFile f(broken + QStringLiteral("/TILIST.DB"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is there and can be read, but its 5000 equal bytes are no table, so this is an
    // error with status 2 and not the missing table's 1.
    f.write(QByteArray(5000, '\x11'));
    // Closed before the search so that the bytes have left QFile's buffer and the command sees
    // them.
    f.close();
    const CliRun garbage = search({ QStringLiteral("printing") }, broken);
    EXPECT_EQ(garbage.status, 2);
    EXPECT_TRUE(garbage.err.startsWith(QStringLiteral("tilist: "))) << garbage.err.toStdString();
}

// Whatever was done to the index, search and export --query answer as if it
// were new, and say nothing about it.
TEST_F(SearchCliTest, ADamagedIndexIsMadeAnewWithoutAQuestion)
{
    const QString file = search::SearchIndex::indexFile(tablePath(), cacheDir() + QStringLiteral("/tilist"));
    // Changes the index through a connection of its own, behind the command's back. A failed
    // ASSERT leaves only this lambda, not the test that called it.
    auto runSql = [&](const char* sql) {
        auto db = search::sql::Db::open(file, false);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db->exec(sql).ok()) << sql;
    };
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    // Each case fails in a different way. Overwritten blocks are corrupt data, and a dropped table
    // makes the SQL fail. After delete-all the table still exists but its full-text index is
    // empty, so a query would succeed and find nothing.
    const std::vector<Case> cases {
        { "blocks overwritten",
            [&] {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                const qint64 size = f.size();
                // The first 8192 bytes stay, SQLite's file header among them, so the file still
                // looks like a database. The write fills exactly the rest and leaves the size
                // unchanged.
                f.seek(2 * 4096);
                f.write(QByteArray(size - 2 * 4096, '\x77'));
            } },
        { "fts table dropped", [&] { runSql("DROP TABLE s1"); } },
        { "index rows deleted", [&] { runSql("INSERT INTO s1(s1) VALUES('delete-all')"); } },
    };
    // Both commands go through all the cases, since each has to repair the index on its own.
    for (const bool viaExport : { false, true }) {
        for (const Case& c : cases) {
            // Builds the index, or checks that the previous repair holds, so that each kind of
            // damage starts from a working file.
            ASSERT_EQ(search({ QStringLiteral("printing") }).status, 0);
            c.damage();
            CliRun r;
            if (viaExport) {
                QString out, err, in;
                QTextStream o(&out), e(&err), i(&in);
                Cli cli(o, e, i);
                // The output file is named after the case, with spaces turned into hyphens: "fts
                // table dropped" gives fts-table-dropped.jsonl.
                r.status = cli.run({ QStringLiteral("tilist"), QStringLiteral("-C"), tableDir(),
                    QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("-o"),
                    QDir(root.path())
                        .filePath(QStringLiteral("%1.jsonl").arg(QLatin1String(c.name)).replace(u' ', u'-')),
                    QStringLiteral("--query"), QStringLiteral("printing") });
                o.flush();
                e.flush();
                r.err = err;
            } else {
                r = search({ QStringLiteral("printing") });
                // The full count is what catches an index that was emptied without an error; the
                // exit status alone would not show a partial answer.
                EXPECT_EQ(r.out.count(u'\n'), 5) << c.name;
            }
            EXPECT_EQ(r.status, 0) << c.name << (viaExport ? " (export)" : "") << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << c.name << ": " << r.err.toStdString();
        }
    }
}

// The cache directory is the user's alone, and a link in its place is not followed.
TEST_F(SearchCliTest, TheCacheIsPrivate)
{
    // This search creates the directory that is examined next.
    ASSERT_EQ(search({ QStringLiteral("printing") }).status, 0);
    const QString dir = cacheDir() + QStringLiteral("/tilist");
    struct stat st { };
    // lstat describes the entry itself, where stat would follow a link and report on its target.
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    // The mask takes in the set-id and sticky bits too, so exactly 0700 is required, with nothing
    // for group or others.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The real directory has to go first, since a link cannot be made under a name that is taken.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, dir));
    const CliRun r = search({ QStringLiteral("printing") });
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("is a symbolic link"))) << r.err.toStdString();
    // Refusing is not enough: nothing may have been written through the link before the command
    // gave up.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

} // namespace
