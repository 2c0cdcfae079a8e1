#include "tests/app/CliTest.h"

#include <QProcess>

#include <string>

namespace {

TEST_F(CliTest, UsageErrorsAndUnreadableTablesExitWithTwo)
{
    const QString d = dir.path();
    const QStringList cases[] = {
        {},
        { QStringLiteral("frobnicate") },
        { QStringLiteral("import") },
        { QStringLiteral("list"), QStringLiteral("extra") },
        { QStringLiteral("list"), QStringLiteral("--yes") },
        { QStringLiteral("dump") },
        { QStringLiteral("dump"), QStringLiteral("missing.db") },
        { QStringLiteral("--no-such-option"), QStringLiteral("list") },
    };
    for (const QStringList& args : cases) {
        const CliRun r = tilist(QStringList { QStringLiteral("-C"), d } + args);
        EXPECT_EQ(r.status, 2) << args.join(u' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(u' ').toStdString();
    }
    writeFile(path("garbage.db"), QByteArray(3000, '\x7f'));
    EXPECT_EQ(tilist({ QStringLiteral("-C"), d, QStringLiteral("dump"), QStringLiteral("garbage.db") }).status, 2);
}

TEST(CliArguments, TheFormIsWantedWithoutACommand)
{
    struct Case {
        QStringList args;
        bool commandLine;
        QString dir;
        QString command;
    };
    const QString here = QDir::currentPath();
    const Case cases[] = {
        { {}, false, here, {} },
        { { QStringLiteral("-C"), QStringLiteral("/tmp") }, false, QStringLiteral("/tmp"), {} },
        // Qt's own options reach Qt when no command is given.
        { { QStringLiteral("-style"), QStringLiteral("fusion") }, false, here, {} },
        { { QStringLiteral("-reverse"), QStringLiteral("-platform"), QStringLiteral("offscreen") }, false, here, {} },
        { { QStringLiteral("list") }, true, here, QStringLiteral("list") },
        { { QStringLiteral("-C"), QStringLiteral("/tmp"), QStringLiteral("list"), QStringLiteral("--json") }, true,
            QStringLiteral("/tmp"), QStringLiteral("list") },
        { { QStringLiteral("--help") }, true, here, {} },
        { { QStringLiteral("--no-such-option") }, true, here, {} },
    };
    for (const Case& c : cases) {
        const Cli::Invocation inv = Cli::parse(QStringList { QStringLiteral("tilist") } + c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(inv.wantsCommandLine(), c.commandLine) << what;
        EXPECT_EQ(inv.dir, c.dir) << what;
        EXPECT_EQ(inv.command, c.command) << what;
    }
}

// The desktop entry's option: the form, on the table the form used last; it
// names no table of its own, so -C or a command beside it is a usage error.
TEST(CliArguments, FromMenuIsForTheFormAlone)
{
    struct Case {
        QStringList args;
        bool fromMenu;
        bool refused;
    };
    const Case cases[] = {
        { { QStringLiteral("--from-menu") }, true, false },
        { {}, false, false },
        { { QStringLiteral("--from-menu"), QStringLiteral("list") }, true, true },
        { { QStringLiteral("--from-menu"), QStringLiteral("-C"), QStringLiteral("/tmp") }, true, true },
    };
    for (const Case& c : cases) {
        const Cli::Invocation inv = Cli::parse(QStringList { QStringLiteral("tilist") } + c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(inv.fromMenu, c.fromMenu) << what;
        EXPECT_EQ(!inv.error.isEmpty(), c.refused) << what;
        EXPECT_EQ(inv.wantsCommandLine(), c.refused) << what;
    }
    const CliRun r = tilist({ QStringLiteral("--from-menu"), QStringLiteral("list") });
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--from-menu"))) << r.err.toStdString();
}

TEST(CliArguments, EachCommandHasItsOwnHelp)
{
    for (const char* command : { "dump", "list", "empty", "import" }) {
        const CliRun r = tilist({ QLatin1String(command), QStringLiteral("--help") });
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_TRUE(r.out.contains(QStringLiteral("tilist ") + QLatin1String(command))) << r.out.toStdString();
    }
    const CliRun top = tilist({ QStringLiteral("--help") });
    EXPECT_EQ(top.status, 0);
    EXPECT_TRUE(top.out.contains(QStringLiteral("import [options] PATTERN..."))) << top.out.toStdString();
}

// tilist's own options before the command, the command's after it.
TEST_F(CliTest, GlobalOptionsAfterTheCommandAreRefusedWithWhereTheyGo)
{
    const QString d = dir.path();
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        { { QStringLiteral("list"), QStringLiteral("-C"), d },
            "-C goes before the command, as in 'tilist -C DIR list'" },
        { { QStringLiteral("show"), QStringLiteral("TI1001"), QStringLiteral("-C"), d },
            "-C goes before the command, as in 'tilist -C DIR show'" },
        // Not a word to leave out: the query would otherwise be "-C DIR x".
        { { QStringLiteral("search"), QStringLiteral("-C"), QStringLiteral("../t1"), QStringLiteral("x") },
            "-C goes before the command, as in 'tilist -C DIR search'" },
        { { QStringLiteral("import"), QStringLiteral("-C"), d, QStringLiteral("docs") },
            "-C goes before the command, as in 'tilist -C DIR import'" },
        { { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("-o"),
              QStringLiteral("-"), QStringLiteral("-C"), d },
            "-C goes before the command, as in 'tilist -C DIR export'" },
        { { QStringLiteral("empty"), QStringLiteral("--yes"), QStringLiteral("-C"), d },
            "-C goes before the command, as in 'tilist -C DIR empty'" },
        { { QStringLiteral("dump"), QStringLiteral("-C"), d, QStringLiteral("TILIST.DB") },
            "-C goes before the command, as in 'tilist -C DIR dump'" },
        { { QStringLiteral("list"), QStringLiteral("--version") },
            "--version goes before the command, as in 'tilist --version'" },
        { { QStringLiteral("search"), QStringLiteral("--version") },
            "--version goes before the command, as in 'tilist --version'" },
        { { QStringLiteral("import"), QStringLiteral("-v"), QStringLiteral("docs") },
            "-v goes before the command, as in 'tilist -v'" },
    };
    for (const auto& c : cases) {
        const CliRun r = tilist(c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_EQ(r.err, QStringLiteral("tilist: %1\n").arg(QLatin1String(c.message))) << what;
        EXPECT_EQ(r.out, QString()) << what;
    }
    EXPECT_FALSE(QFile::exists(path("TILIST.DB"))) << "nothing was imported";
}

TEST_F(CliTest, AnOptionGivenTwiceIsAUsageError)
{
    const QString d = dir.path();
    const struct {
        QStringList args;
        const char* option;
    } cases[] = {
        { { QStringLiteral("-C"), d, QStringLiteral("-C"), d, QStringLiteral("list") }, "-C" },
        { { QStringLiteral("--version"), QStringLiteral("-v") }, "-v" },
        { { QStringLiteral("-C"), d, QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--json") },
            "--json" },
        { { QStringLiteral("-C"), d, QStringLiteral("import"), QStringLiteral("--strip-crlf"),
              QStringLiteral("--strip-crlf"), QStringLiteral("docs") },
            "--strip-crlf" },
        // Two names of one option are one option.
        { { QStringLiteral("-C"), d, QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"),
              QStringLiteral("-o"), QStringLiteral("a.csv"), QStringLiteral("--output"), QStringLiteral("b.csv") },
            "-o" },
        { { QStringLiteral("-C"), d, QStringLiteral("search"), QStringLiteral("--limit"), QStringLiteral("1"),
              QStringLiteral("--limit=2"), QStringLiteral("x") },
            "--limit" },
        { { QStringLiteral("-C"), d, QStringLiteral("empty"), QStringLiteral("--yes"), QStringLiteral("--yes") },
            "--yes" },
    };
    for (const auto& c : cases) {
        QString out, err, in;
        QTextStream o(&out), e(&err), i(&in);
        const int status = Cli(o, e, i).run(QStringList { QStringLiteral("tilist") } + c.args);
        o.flush();
        e.flush();
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(status, 2) << what;
        EXPECT_EQ(err, QStringLiteral("tilist: %1 is given twice\n").arg(QLatin1String(c.option))) << what;
        EXPECT_EQ(out, QString()) << what;
    }
    EXPECT_FALSE(QFile::exists(path("TILIST.DB"))) << "nothing was imported";
}

// The usage line names the command, wherever the program lies: "tilist" in
// the directories above it is no part of its name.
TEST(CliArguments, TheUsageLineNamesTheCommand)
{
    QTemporaryDir dir;
    const QString app = dir.filePath(QStringLiteral("tilist-build/app"));
    ASSERT_TRUE(QDir().mkpath(app));
    const QString program = app + QStringLiteral("/tilist");
    ASSERT_TRUE(QFile::link(QStringLiteral(TILIST_BINARY), program));
    for (const char* command : { "dump", "list", "empty", "import", "show", "export", "search" }) {
        QProcess p;
        p.start(program, { QLatin1String(command), QStringLiteral("-h") });
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << command;
        const QString first = QString::fromUtf8(p.readAllStandardOutput()).section(u'\n', 0, 0);
        EXPECT_TRUE(first.startsWith(QStringLiteral("Usage: tilist %1 [options]").arg(QLatin1String(command))))
            << first.toStdString();
    }
}

} // namespace
