// What the program prints on a real pseudo-terminal, and into a pipe, of
// documents, file names and the table that hold control characters.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

struct TerminalRun {
    int status = -1;
    QString output; // stdout and stderr, as the terminal got them
};

// The program with stdin, stdout and stderr on a pseudo-terminal, read raw:
// the terminal adds no CR before LF.
TerminalRun onTerminal(const QStringList& args, const QString& cacheDir)
{
    // Everything the child needs is made before the fork: it only execs.
    std::vector<QByteArray> argBytes { QByteArrayLiteral(TILIST_BINARY) };
    for (const QString& a : args)
        argBytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes { "XDG_CACHE_HOME=" + QFile::encodeName(cacheDir) };
    for (char** e = environ; *e; ++e) {
        if (!QByteArray(*e).startsWith("XDG_CACHE_HOME="))
            envBytes.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    termios raw {};
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B38400);
    winsize size {};
    size.ws_row = 40;
    size.ws_col = 200;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &raw, &size);
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    TerminalRun run;
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << strerror(errno);
        return run;
    }
    QByteArray bytes;
    for (;;) {
        pollfd p { master, POLLIN, 0 };
        const int ready = ::poll(&p, 1, 20000);
        if (ready <= 0) {
            ADD_FAILURE() << "no output for 20 s";
            ::kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // EIO: every end of the terminal's other side is closed.
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(master);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.output = QString::fromUtf8(bytes);
    return run;
}

// Control characters a terminal would obey: C0 but TAB and LF, DEL, C1. A CR
// is allowed before LF (a document's line ends) and, when loneCR, anywhere (a
// progress line redrawn in place).
QString obeyed(const QString& text, bool loneCR = false)
{
    QString found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\t' || c == u'\n')
            continue;
        if (c == u'\r' && (loneCR || (i + 1 < text.size() && text[i + 1] == u'\n')))
            continue;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            found += QStringLiteral("U+%1 at %2; ").arg(int(c), 4, 16, QLatin1Char('0')).arg(i);
    }
    return found;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

struct PipeRun {
    int status;
    QByteArray out;
    QByteArray err;
};

PipeRun inPipe(const QStringList& args, const QString& cacheDir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheDir);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TILIST_BINARY), args);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(20000));
    return { p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError() };
}

// An OSC 52 sequence writes its text to the terminal's clipboard; the C1 form
// (U+009D, from an undefined byte of Windows-1252) does the same on some.
const QByteArray kTitleOsc = "\x1b]52;c;SGk=\x07";
const QByteArray kBodyOsc = "\x1b]52;c;Ym9keQ==\x07";
const QByteArray kBodyC1Osc = "\x9d"
                              "52;c;QUJD\x07";

class TerminalTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString table;
    QString cache;
    QString badPath;

    void SetUp() override
    {
        table = dir.filePath(QStringLiteral("table"));
        cache = dir.filePath(QStringLiteral("cache"));
        const QString docs = dir.filePath(QStringLiteral("docs"));
        ASSERT_TRUE(QDir().mkpath(table) && QDir().mkpath(cache) && QDir().mkpath(docs));
        // Not UTF-8 (the 0x9D): read as Windows-1252.
        writeFile(docs + QStringLiteral("/ti1001.asc"),
            QByteArray("PRODUCT : Widget Server                  NUMBER : 1001\r\nVERSION : 4.5\r\nOS : All\r\n"
                       "DATE : July 20, 1995              PAGE : 1/1\r\nTITLE : Clip ")
                + kTitleOsc + " board\r\n\r\nThe body " + kBodyOsc + " of it.\r\nAlso " + kBodyC1Osc + " here.\r\n");
        badPath = docs + QStringLiteral("/bad\nFAKE: Imported.asc");
        writeFile(badPath, "not a TI document\r\n");
    }

    TerminalRun importOnTerminal()
    {
        return onTerminal(
            { QStringLiteral("-C"), table, QStringLiteral("import"), dir.filePath(QStringLiteral("docs")) }, cache);
    }
};

TEST_F(TerminalTest, ResultLinesAndReasonsShowANameWithANewlineOnOneLine)
{
    const TerminalRun run = importOnTerminal();
    EXPECT_EQ(run.status, 1) << "one document failed";
    EXPECT_EQ(obeyed(run.output, true), QString()) << run.output.toStdString();
    const QString shown = dir.filePath(QStringLiteral("docs/bad\\nFAKE: Imported.asc"));
    // The progress line is drawn with CRs: what is left of each line once it is cleared.
    QStringList lines;
    for (const QString& line : run.output.split(u'\n'))
        lines << line.section(u'\r', -1);
    EXPECT_TRUE(lines.contains(shown + QStringLiteral(": failed"))) << run.output.toStdString();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("tilist: ") + shown + QStringLiteral(": the first line is not a PRODUCT line")))
        << run.output.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("TI1001: Imported"))) << run.output.toStdString();
    for (const QString& line : lines)
        EXPECT_FALSE(line.startsWith(QStringLiteral("FAKE"))) << run.output.toStdString();

    // Into a pipe the name keeps to its line as well.
    writeFile(dir.filePath(QStringLiteral("docs/bad\nFAKE: Imported.asc")), "still not a TI document\r\n");
    const PipeRun again = inPipe({ QStringLiteral("-C"), table, QStringLiteral("import"), badPath }, cache);
    EXPECT_EQ(again.out,
        (QStringLiteral("Files:1  Imports:0  Fails:1  Skips:0\n") + shown + QStringLiteral(": failed\n")).toUtf8());
    EXPECT_EQ(again.err,
        (QStringLiteral("tilist: ") + shown + QStringLiteral(": the first line is not a PRODUCT line\n")).toUtf8());
}

TEST_F(TerminalTest, ListShowAndSearchShowTheControlsOfADocumentEscaped)
{
    ASSERT_EQ(importOnTerminal().status, 1);
    const QString title = QStringLiteral("Clip \\e]52;c;SGk=\\x07 board");

    const TerminalRun list = onTerminal({ QStringLiteral("-C"), table, QStringLiteral("list") }, cache);
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(
        list.output, QStringLiteral("TI1001\t") + title + QStringLiteral("\tWidget Server\t4.5\tAll\t1995-07-20\t1\n"));

    const TerminalRun show
        = onTerminal({ QStringLiteral("-C"), table, QStringLiteral("show"), QStringLiteral("TI1001") }, cache);
    EXPECT_EQ(show.status, 0);
    EXPECT_EQ(obeyed(show.output), QString()) << show.output.toStdString();
    EXPECT_TRUE(show.output.contains(QStringLiteral("TITLE : ") + title + u'\n')) << show.output.toStdString();
    EXPECT_TRUE(show.output.contains(QStringLiteral("The body \\e]52;c;Ym9keQ==\\x07 of it.")))
        << show.output.toStdString();
    EXPECT_TRUE(show.output.contains(QStringLiteral("Also \\x9d52;c;QUJD\\x07 here."))) << show.output.toStdString();

    const TerminalRun search
        = onTerminal({ QStringLiteral("-C"), table, QStringLiteral("search"), QStringLiteral("board") }, cache);
    EXPECT_EQ(search.status, 0) << search.output.toStdString();
    // Bold marks are the program's own; the progress line of the indexing is redrawn with CRs.
    QString unmarked = search.output;
    unmarked.remove(QStringLiteral("\x1b[1m")).remove(QStringLiteral("\x1b[0m"));
    EXPECT_EQ(obeyed(unmarked, true), QString()) << search.output.toStdString();
    EXPECT_TRUE(unmarked.section(u'\r', -1).startsWith(QStringLiteral("TI1001\t") + title + u'\t'))
        << search.output.toStdString();

    // JSON on a terminal: nothing raw, and still the same values.
    const TerminalRun json
        = onTerminal({ QStringLiteral("-C"), table, QStringLiteral("list"), QStringLiteral("--json") }, cache);
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(obeyed(json.output), QString()) << json.output.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.output.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.output.toStdString();
    const QJsonObject record = doc.object().value(u"records").toArray().first().toObject();
    EXPECT_EQ(record.value(u"TITitle").toString(),
        QStringLiteral("Clip ") + QString::fromLatin1(kTitleOsc) + QStringLiteral(" board"));
    EXPECT_TRUE(record.value(u"TIText").toString().contains(QChar(0x9D)));

    const TerminalRun hits = onTerminal(
        { QStringLiteral("-C"), table, QStringLiteral("search"), QStringLiteral("--json"), QStringLiteral("board") },
        cache);
    EXPECT_EQ(hits.status, 0);
    EXPECT_EQ(obeyed(hits.output), QString()) << hits.output.toStdString();
    const QJsonDocument hitDoc = QJsonDocument::fromJson(hits.output.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << hits.output.toStdString();
    EXPECT_EQ(hitDoc.object().value(u"hits").toArray().first().toObject().value(u"TITitle"), record.value(u"TITitle"));
}

TEST_F(TerminalTest, IntoAPipeShowKeepsTheStoredTextAndImportsBack)
{
    ASSERT_EQ(importOnTerminal().status, 1);
    const PipeRun show
        = inPipe({ QStringLiteral("-C"), table, QStringLiteral("show"), QStringLiteral("TI1001") }, cache);
    EXPECT_EQ(show.status, 0);
    EXPECT_TRUE(show.out.contains(QByteArray("TITLE : Clip " + kTitleOsc + " board\n"))) << show.out.toStdString();
    // LF line ends, as text files here have them: `grep 'board$'` finds the line.
    EXPECT_FALSE(show.out.contains('\r')) << show.out.toStdString();
    EXPECT_TRUE(show.out.contains(kBodyOsc));
    EXPECT_TRUE(show.out.contains("\xc2\x9d"
                                  "52;c;QUJD\x07"))
        << "U+009D as UTF-8";

    const QString again = dir.filePath(QStringLiteral("again"));
    ASSERT_TRUE(QDir().mkpath(again));
    writeFile(again + QStringLiteral("/TI1001.asc"), show.out);
    const PipeRun imported = inPipe(
        { QStringLiteral("-C"), again, QStringLiteral("import"), again + QStringLiteral("/TI1001.asc") }, cache);
    EXPECT_EQ(imported.status, 0) << imported.err.toStdString();
    const PipeRun before
        = inPipe({ QStringLiteral("-C"), table, QStringLiteral("list"), QStringLiteral("--json") }, cache);
    const PipeRun after
        = inPipe({ QStringLiteral("-C"), again, QStringLiteral("list"), QStringLiteral("--json") }, cache);
    // Into a pipe, list --json is what JSON writers make of the values: the same bytes, valid JSON.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(before.out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << before.out.toStdString();
    EXPECT_TRUE(before.out.contains("\\u001b]52;c;SGk=\\u0007")) << before.out.toStdString();
    EXPECT_EQ(doc.object().value(u"records"), QJsonDocument::fromJson(after.out).object().value(u"records"));
}

} // namespace
