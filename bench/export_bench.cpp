// Export speed and memory, each command run as `tilist` runs it.
//   export_bench [RECORDS]   (default 100000)
//   export_bench --table DIR [RECORDS]   only writes the table, to profile
//   `tilist export` on it
// Prints `export --format csv` against `list --json` over the same table,
// `export --format txt` against cat writing the same bytes, and the peak
// memory of each export at 8 and at 3,000 records.
#include "table/TIList.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    long peakKb = 0;
};

// The helper mode: runs the command with stdout to outPath and writes its time
// and peak memory to resultPath. A process counts the memory of the one it was
// started from in its own peak, so the bench, which holds a lot, starts this
// small fresh process, which starts the command.
int measure(const char* resultPath, const char* outPath, char** command)
{
    struct timespec start {
    }, end {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
            _exit(127);
        execv(command[0], command);
        _exit(127);
    }
    int status = 0;
    struct rusage usage { };
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return 1;
    clock_gettime(CLOCK_MONOTONIC, &end);
    FILE* result = std::fopen(resultPath, "w");
    if (!result)
        return 1;
    std::fprintf(result, "%d %.6f %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128,
        double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9, usage.ru_maxrss);
    std::fclose(result);
    return 0;
}

QByteArray g_self;
QByteArray g_result;

// Runs argv with stdout to outPath (or /dev/null), through the helper; its
// time and peak memory.
Run spawn(const std::vector<QByteArray>& argv, const QString& outPath = {})
{
    const QByteArray out = outPath.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(outPath);
    std::vector<char*> args { g_self.data(), const_cast<char*>("--measure"), g_result.data(),
        const_cast<char*>(out.constData()) };
    for (const QByteArray& a : argv)
        args.push_back(const_cast<char*>(a.constData()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", args[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    int exitCode = -1;
    Run r;
    FILE* result = std::fopen(g_result.constData(), "r");
    if (!result || std::fscanf(result, "%d %lf %ld", &exitCode, &r.seconds, &r.peakKb) != 3 || exitCode != 0) {
        std::fprintf(stderr, "%s exited with %d\n", argv[0].constData(), exitCode);
        std::exit(1);
    }
    std::fclose(result);
    return r;
}

void removeOutput(const QString& path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// The best of three: the least disturbed by the rest of the machine. What an
// earlier run wrote is removed first, untimed.
template <class F> Run best(F run, const QString& output = {}, int times = 3)
{
    Run b;
    for (int i = 0; i < times; ++i) {
        if (!output.isEmpty())
            removeOutput(output);
        const Run r = run();
        if (i == 0 || r.seconds < b.seconds)
            b = r;
    }
    return b;
}

std::vector<QByteArray> tilist(const QString& dir, std::initializer_list<const char*> args)
{
    std::vector<QByteArray> argv { QByteArray(TILIST_EXECUTABLE), "-C", QFile::encodeName(dir) };
    for (const char* a : args)
        argv.emplace_back(a);
    return argv;
}

// Records shaped like imported ones: bodies of 1-5 KB with CR/LF line ends, a
// third with sections, some stripped to one line.
void fill(const QString& dir, int count)
{
    auto opened = TIList::open(dir);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        std::exit(1);
    }
    TIList& t = **opened;
    std::mt19937 random(7);
    const QStringList words { QStringLiteral("table"), QStringLiteral("record"), QStringLiteral("field"),
        QStringLiteral("index"), QStringLiteral("report"), QStringLiteral("form"), QStringLiteral("query"),
        QStringLiteral("server"), QStringLiteral("printer"), QStringLiteral("network"), QStringLiteral("driver"),
        QStringLiteral("caf\u00e9"), QStringLiteral("\"quoted\""), QStringLiteral("a,b") };
    auto line = [&] {
        QString l = QStringLiteral("The");
        while (l.size() < 60)
            l += u' ' + words[int(random() % words.size())];
        return l;
    };
    t.edit();
    for (int i = 0; i < count; ++i) {
        const bool strip = random() % 4 == 0;
        const QString end = strip ? QStringLiteral(" ") : QStringLiteral(" \r\n");
        QString body;
        for (int n = 0, lines = 16 + int(random() % 64); n < lines; ++n)
            body += line() + end;
        t.insertRecord();
        t.assign(TIField::TIName, QStringLiteral("TI%1").arg(100000 + i));
        t.assign(TIField::TITitle, QStringLiteral("How to configure the %1 of feature %2").arg(words[i % 11]).arg(i));
        t.assign(TIField::TIProduct, QStringLiteral("Widget Server"));
        t.assign(TIField::TIVersion, QStringLiteral("4.5"));
        t.assign(TIField::TIOS, QStringLiteral("Win 3.1"));
        t.assign(TIField::TIDate, QDate(1990, 1, 1).addDays(i % 3000));
        t.assign(TIField::TIPages, QString::number(1 + i % 9));
        if (i % 3 == 0)
            t.assign(TIField::TIAudience, strip ? line() : line() + QStringLiteral("\r\n"));
        t.assign(TIField::TIText, body);
        if (!t.unlockRecord()) {
            std::fprintf(stderr, "store failed: %s\n", qPrintable(t.lastError()));
            std::exit(1);
        }
    }
    t.endedit();
    if (const Status synced = t.sync(); !synced) {
        std::fprintf(stderr, "sync failed: %s\n", qPrintable(synced.error()));
        std::exit(1);
    }
}

qint64 bytesUnder(const QString& dir, qint64* files = nullptr)
{
    qint64 total = 0, n = 0;
    for (QDirIterator it(dir, QDir::Files); it.hasNext();) {
        total += QFileInfo(it.next()).size();
        ++n;
    }
    if (files)
        *files = n;
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 4 && std::strcmp(argv[1], "--measure") == 0)
        return measure(argv[2], argv[3], argv + 4);
    if (argc > 2 && QByteArray(argv[1]) == "--table") {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(dir);
        fill(dir, argc > 3 ? std::atoi(argv[3]) : 100000);
        return 0;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir work;
    g_self = QFile::encodeName(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath());
    g_result = QFile::encodeName(work.filePath(QStringLiteral("measured")));
    const QString big = work.filePath(QStringLiteral("big"));
    QDir().mkpath(big);
    std::printf("generating %d records...\n", count);
    std::fflush(stdout);
    fill(big, count);
    const auto tableBytes
        = QFileInfo(big + QStringLiteral("/TILIST.DB")).size() + QFileInfo(big + QStringLiteral("/TILIST.MB")).size();
    std::printf("records: %d (table and memo file %.0f MB)\n\n", count, double(tableBytes) / 1e6);

    const QString json = work.filePath(QStringLiteral("list.json"));
    const Run list = best([&] { return spawn(tilist(big, { "list", "--json" }), json); }, json);
    const QString csv = work.filePath(QStringLiteral("out.csv"));
    const Run csvRun = best(
        [&] {
            return spawn(tilist(big, { "export", "--format", "csv", "-o", qPrintable(csv) }));
        },
        csv);
    std::printf("list --json             %7.2f s  %6.0f MB out  peak %5ld MB\n", list.seconds,
        double(QFileInfo(json).size()) / 1e6, list.peakKb / 1024);
    std::printf("export --format csv     %7.2f s  %6.0f MB out  peak %5ld MB\n", csvRun.seconds,
        double(QFileInfo(csv).size()) / 1e6, csvRun.peakKb / 1024);
    std::printf("  csv / list --json: %.2fx (target <= 1.5)\n\n", csvRun.seconds / list.seconds);
    QFile::remove(json);

    const QString txt = work.filePath(QStringLiteral("txt"));
    const Run txtRun = best(
        [&] {
            return spawn(tilist(big, { "export", "--format", "txt", "-o", qPrintable(txt) }));
        },
        txt);
    qint64 files = 0;
    const qint64 txtBytes = bytesUnder(txt, &files);
    // The same bytes in one file, for cat to write out again.
    const QString joined = work.filePath(QStringLiteral("joined.asc"));
    {
        QFile out(joined);
        out.open(QIODevice::WriteOnly);
        for (QDirIterator it(txt, QDir::Files); it.hasNext();) {
            QFile in(it.next());
            in.open(QIODevice::ReadOnly);
            out.write(in.readAll());
        }
    }
    const QString copy = work.filePath(QStringLiteral("copy.asc"));
    const Run cat = best([&] { return spawn({ "/bin/cat", QFile::encodeName(joined) }, copy); }, copy);
    // Creating that many files costs what it costs whoever writes them: the
    // same files written with bare system calls, for scale.
    const QString bare = work.filePath(QStringLiteral("bare"));
    QDir().mkpath(bare);
    QElapsedTimer t;
    double bareSeconds = 0;
    {
        std::vector<std::pair<QByteArray, QByteArray>> docs;
        for (QDirIterator it(txt, QDir::Files); it.hasNext();) {
            QFile in(it.next());
            in.open(QIODevice::ReadOnly);
            docs.emplace_back(QFile::encodeName(bare + u'/' + QFileInfo(in.fileName()).fileName()), in.readAll());
        }
        t.start();
        for (const auto& [path, bytes] : docs) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
                std::exit(1);
            ::close(fd);
        }
        bareSeconds = double(t.nsecsElapsed()) / 1e9;
    }
    std::printf("export --format txt     %7.2f s  %6.0f MB in %lld files  peak %5ld MB\n", txtRun.seconds,
        double(txtBytes) / 1e6, static_cast<long long>(files), txtRun.peakKb / 1024);
    std::printf("cat, the same bytes     %7.2f s  (one file)\n", cat.seconds);
    std::printf("bare open/write/close   %7.2f s  (the same %lld files, in process)\n", bareSeconds,
        static_cast<long long>(files));
    std::printf("  txt / cat: %.2fx (target <= 3); txt / bare files: %.2fx\n\n", txtRun.seconds / cat.seconds,
        txtRun.seconds / bareSeconds);
    QDir(txt).removeRecursively();
    QDir(bare).removeRecursively();
    QFile::remove(joined);
    QFile::remove(copy);
    QFile::remove(csv);

    // Peak memory against table size: a streaming export does not grow with it.
    std::printf("peak memory, 8 records -> 3,000 records (target: at most 2x + a few MB)\n");
    const QString small = work.filePath(QStringLiteral("small"));
    const QString medium = work.filePath(QStringLiteral("medium"));
    QDir().mkpath(small);
    QDir().mkpath(medium);
    fill(small, 8);
    fill(medium, 3000);
    for (const char* format : { "txt", "csv", "jsonl", "html" }) {
        const QString out = work.filePath(QStringLiteral("mem-out"));
        const Run a = spawn(tilist(small, { "export", "--format", format, "-o", qPrintable(out) }));
        removeOutput(out);
        const Run b = spawn(tilist(medium, { "export", "--format", format, "-o", qPrintable(out) }));
        std::printf("  %-6s %6.1f MB -> %6.1f MB  (%.2fx, %+.1f MB)\n", format, a.peakKb / 1024.0, b.peakKb / 1024.0,
            double(b.peakKb) / double(a.peakKb), (b.peakKb - a.peakKb) / 1024.0);
        removeOutput(out);
    }
    return 0;
}
