#include "paradox/FaultInjection.h"
#include "table/TIList.h"
#include "tests/app/CliTest.h"

#include <cerrno>
#include <dirent.h>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utility>

// The directory whose listing fails as on a failing disk (EIO); empty: none.
// This program's own opendir stands in for the system's.
static std::string g_failingDirectory;

extern "C" DIR* opendir(const char* name)
{
    using Real = DIR* (*)(const char*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "opendir"));
    if (!g_failingDirectory.empty() && g_failingDirectory == name) {
        errno = EIO;
        return nullptr;
    }
    return real(name);
}

namespace {

// Every message names the cause: a failing disk, a path too long, a file that
// is no document, a text too long for a memo, a field too short for its text.
struct MessageCase {
    const char* name;
    // Sets the case up in the working directory; gives the arguments and
    // the stderr they should give, "DIR" standing for the working directory.
    std::function<std::pair<QStringList, QString>(const QString& dir)> prepare;
    int status;
    int failRead = 0; // the k-th read of the table fails (EIO)
    const char* failingDirectory = nullptr; // in the working directory: its listing fails (EIO)
    bool huge = false; // a minute under the sanitizers, for what the plain build shows in seconds
};

void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

const auto import1001 = [](const QString& dir) {
    tilist(inDir(dir, { QStringLiteral("import"), QStringLiteral("docs/ti1001.asc") }));
};

const QString tooLong = QStringLiteral("docs/") + QStringLiteral("d/").repeated(2100) + QStringLiteral("*.asc");
const QString nameTooLong = QStringLiteral("docs/") + QString(300, u'n') + QStringLiteral(".asc");
const QString tableUnreadable = QStringLiteral("tilist: TILIST.DB: cannot read: Input/output error\n");

const QByteArray tiHead = "PRODUCT : Widget NUMBER : 2000\r\nVERSION : 1\r\nOS : DOS\r\n"
                          "DATE : July 20, 1995 PAGE : 1/1\r\nTITLE : Big\r\n\r\n";

// clang-format off
const MessageCase messageCases[] = {
    { "directoryThatCannotBeRead", [](const QString&) {
        return std::pair { QStringList { QStringLiteral("import"), QStringLiteral("docs/*.asc") },
            QStringLiteral("cannot read DIR/docs: Input/output error\n") }; }, 1, 0, "docs" },
    // The header, the whole header, the memo file's header, the block chain.
    { "tableHeaderThatCannotBeRead", [](const QString& d) { import1001(d);
        return std::pair { QStringList { QStringLiteral("list") }, tableUnreadable }; }, 2, 1 },
    { "tableFieldsThatCannotBeRead", [](const QString& d) { import1001(d);
        return std::pair { QStringList { QStringLiteral("list") }, tableUnreadable }; }, 2, 2 },
    { "memoHeaderThatCannotBeRead", [](const QString& d) { import1001(d);
        return std::pair { QStringList { QStringLiteral("list") },
            QStringLiteral("tilist: TILIST.MB: cannot read: Input/output error\n") }; }, 2, 3 },
    { "tableBlocksThatCannotBeRead", [](const QString& d) { import1001(d);
        return std::pair { QStringList { QStringLiteral("list") }, tableUnreadable }; }, 2, 4 },
    { "patternTooLong", [](const QString&) {
        return std::pair { QStringList { QStringLiteral("import"), tooLong },
            QString(tooLong + QStringLiteral(": the path is too long\n")) }; }, 1 },
    { "nameTooLong", [](const QString&) {
        return std::pair { QStringList { QStringLiteral("import"), nameTooLong },
            QString(nameTooLong + QStringLiteral(": the path is too long\n")) }; }, 1 },
    { "workingDirectoryTooLong", [](const QString& d) {
        const QString far = d + QStringLiteral("/d").repeated(2100);
        return std::pair { QStringList { QStringLiteral("-C"), far, QStringLiteral("list") },
            QString(QStringLiteral("tilist: ") + far + QStringLiteral(": the path is too long\n")) }; }, 2 },
    { "fifoNamed", [](const QString& d) {
        ::mkfifo(QFile::encodeName(d + QStringLiteral("/docs/pipe.asc")).constData(), 0644);
        return std::pair { QStringList { QStringLiteral("import"), QStringLiteral("docs/pipe.asc") },
            QStringLiteral("DIR/docs/pipe.asc: is not a regular file\n") }; }, 1 },
    // Told by the file's size, unread (a sparse file), and by its text once read.
    { "memoTooLongForItsSize", [](const QString& d) {
        QFile f(d + QStringLiteral("/docs/ti2000.asc"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(tiHead);
            f.resize(TIList::maxMemoBytes() + 1);
        }
        return std::pair { QStringList { QStringLiteral("import"), QStringLiteral("docs/ti2000.asc") },
            QStringLiteral("tilist: DIR/docs/ti2000.asc: the text of TIText is too long for a memo "
                           "(268431352 bytes, at most 268431351)\n") }; }, 1 },
    { "memoTooLongForItsLines", [](const QString& d) {
        // Each two-byte line is stored as four: "x", a space, CR/LF.
        writeFile(d + QStringLiteral("/docs/ti2000.asc"), tiHead + QByteArray("x\n").repeated(TIList::maxMemoBytes() / 4 + 1));
        return std::pair { QStringList { QStringLiteral("import"), QStringLiteral("docs/ti2000.asc") },
            QStringLiteral("tilist: DIR/docs/ti2000.asc: the text of TIText is too long for a memo "
                           "(268431352 bytes, at most 268431351)\n") }; }, 1, 0, nullptr, true },
    { "titleAndProductCut", [](const QString& d) {
        writeFile(d + QStringLiteral("/docs/ti3000.asc"), "PRODUCT : " + QByteArray(50, 'p') + " NUMBER : 3000\r\n"
            "VERSION : 1\r\nOS : DOS\r\nDATE : July 20, 1995 PAGE : 1/1\r\nTITLE : " + QByteArray(90, 't') + "\r\n\r\nText.\r\n");
        return std::pair { QStringList { QStringLiteral("import"), QStringLiteral("docs/ti3000.asc") },
            QStringLiteral("tilist: DIR/docs/ti3000.asc: TITitle was cut to 80 characters; TIProduct was cut to 40 characters\n") }; }, 0 },
};
// clang-format on

class MessageTest : public CliTest, public ::testing::WithParamInterface<MessageCase> { };

TEST_P(MessageTest, NamesTheCause)
{
    const MessageCase& c = GetParam();
#ifdef __SANITIZE_ADDRESS__
    if (c.huge)
        GTEST_SKIP() << "too slow under the sanitizers";
#endif
    const QString d = dir.path();
    auto [args, expected] = c.prepare(d);
    expected.replace(QStringLiteral("DIR"), d);
    if (!args.contains(QStringLiteral("-C")))
        args = inDir(d, args);
    if (c.failingDirectory)
        g_failingDirectory = QFile::encodeName(QDir(d).filePath(QLatin1String(c.failingDirectory))).toStdString();
    CliRun r;
    {
        const paradox::testing::ScopedFaults faults({ .failRead = c.failRead, .error = EIO });
        r = tilist(args);
    }
    g_failingDirectory.clear();
    EXPECT_EQ(r.err.toStdString(), expected.toStdString());
    EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Causes, MessageTest, ::testing::ValuesIn(messageCases),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

} // namespace
