// Import speed against the I/O an import cannot leave out (with a warm and a
// cold page cache), the system calls a document costs, names against a
// pattern, skips against first lines, a large table against an empty one, and
// the peak memory of one large document; plain copies and sqlite-utils for
// information. The whole bench runs on two cores, as `taskset -c 0,1` would
// put it, so that both sides of each ratio get the same.
//   import_bench [DOCUMENTS]   (default 10000)
//   import_bench --corpus DIR [DOCUMENTS]   only writes the documents, to
//   profile `tilist import` on them
#include "host/HostUi.h"
#include "import/DocumentReader.h"
#include "import/ImportCommand.h"
#include "import/TempMemo.h"
#include "host/MemoryTuning.h"
#include "bench/TICorpus.h"
#include "table/TIList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class NullUi : public HostUi {
public:
    // As the form's status line keeps it.
    void message(const QString& text) override { keepText(m_last, text); }
    using HostUi::message;
    QString msgQuestion(const QString&, const QString&) override { return QStringLiteral("No"); }
    QString msgYesNoCancel(const QString&, const QString&) override { return QStringLiteral("Yes"); }
    void msgStop(const QString&, const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void view(QString&, const QString&) override { }
    void view(const QStringList&, const QString& title) override { m_totals = title; }

    QString m_last;
    QString m_totals;
};

double seconds(QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

std::unique_ptr<TIList> openTable(const QString& dir)
{
    QDir().mkpath(dir);
    auto opened = TIList::open(dir);
    if (!opened) {
        std::fprintf(stderr, "cannot open table in %s: %s\n", qPrintable(dir), qPrintable(opened.error()));
        std::exit(1);
    }
    return std::move(*opened);
}

// Seconds for one import run of the patterns into the table in tableDir.
double importRun(const QString& tableDir, const QStringList& patterns, TIList* table = nullptr)
{
    std::unique_ptr<TIList> owned;
    if (!table) {
        owned = openTable(tableDir);
        table = owned.get();
    }
    NullUi ui;
    ImportCommand command(*table, ui, tableDir);
    QElapsedTimer t;
    t.start();
    command.run(patterns, ImportOptions {});
    const double s = seconds(t);
    const QString what
        = patterns.size() == 1 ? patterns.first().section(u'/', -2) : QStringLiteral("%1 names").arg(patterns.size());
    std::printf("    %-44s %8.3f s  %s\n", qPrintable(QDir(tableDir).dirName() + QStringLiteral(": ") + what), s,
        qPrintable(ui.m_totals));
    return s;
}
double importRun(const QString& tableDir, const QString& pattern, TIList* table = nullptr)
{
    return importRun(tableDir, QStringList { pattern }, table);
}

QStringList filesIn(const QString& dir)
{
    QStringList paths;
    const QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    for (const QString& n : names)
        paths.append(QDir(dir).filePath(n));
    return paths;
}

// Reading every file once and writing the same number of bytes once; with
// sync, those bytes are on disk at the end, as an import run leaves its table.
double plainCopy(const QStringList& files, const QString& out, bool sync = false)
{
    QElapsedTimer t;
    t.start();
    QFile sink(out);
    if (!sink.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::exit(1);
    for (const QString& p : files) {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        sink.write(f.readAll());
    }
    sink.flush();
    if (sync)
        ::fsync(sink.handle());
    sink.close();
    return seconds(t);
}

// Where a document's memo texts lie: each optional section's paragraph, then
// the body after them. Each goes through tempMemo.txt on its own.
struct Piece {
    qsizetype from = 0;
    qsizetype size = 0;
};
using Pieces = std::vector<Piece>;

Pieces memoPieces(const QByteArray& doc)
{
    Pieces pieces;
    qsizetype at = doc.indexOf("\r\n\r\n");
    at = at < 0 ? doc.size() : at + 4;
    for (const char* label : { "Intended Audience:", "Prerequisites:", "Purpose:" }) {
        if (!doc.sliced(at).startsWith(label))
            continue;
        const qsizetype text = doc.indexOf("\r\n\r\n", at);
        const qsizetype end = text < 0 ? -1 : doc.indexOf("\r\n\r\n", text + 4);
        if (end < 0)
            break;
        pieces.push_back({ text + 4, end + 2 - (text + 4) });
        at = end + 4;
    }
    pieces.push_back({ at, doc.size() - at });
    return pieces;
}

std::vector<Pieces> memoPiecesOf(const QStringList& files)
{
    std::vector<Pieces> all;
    for (const QString& p : files) {
        QFile f(p);
        all.push_back(f.open(QIODevice::ReadOnly) ? memoPieces(f.readAll()) : Pieces { { 0, 0 } });
    }
    return all;
}

// The I/O an import cannot leave out, done with bare system calls and no text
// handling at all: each document read whole, each of its memo texts written to
// tempMemo.txt created anew (unlinked, then created exclusively, as nothing
// else is safe in a folder others can write to) and read back through the
// same descriptor, then appended to a memo file in whole blocks, which is
// synced once at the end as the import syncs its table. What the import
// spends beyond this is its own work.
double requiredIo(const QStringList& files, const std::vector<Pieces>& pieces, const QString& dir)
{
    const QByteArray temp = QFile::encodeName(dir + QStringLiteral("/tempMemo.txt"));
    const QByteArray memo = QFile::encodeName(dir + QStringLiteral("/memo.bin"));
    std::vector<char> doc(64 << 20), back(64 << 20);
    QElapsedTimer t;
    t.start();
    const int out = ::open(memo.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    off_t at = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        struct stat st;
        int fd = ::open(QFile::encodeName(files[i]).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size >= off_t(doc.size()))
            std::exit(1);
        // One byte more than its size: a read that fills less is the whole file.
        ssize_t len = 0, n;
        while ((n = ::read(fd, doc.data() + len, size_t(st.st_size + 1 - len))) > 0 && (len += n) < st.st_size)
            ;
        ::close(fd);
        for (const Piece& piece : pieces[size_t(i)]) {
            if (piece.from + piece.size > len)
                std::exit(1);
            ::unlink(temp.constData());
            fd = ::open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, doc.data() + piece.from, size_t(piece.size)) != piece.size)
                std::exit(1);
            const ssize_t got = ::pread(fd, back.data(), size_t(piece.size) + 1, 0);
            ::close(fd);
            if (got != piece.size || ::pwrite(out, back.data(), size_t(got), at) != got)
                std::exit(1);
            at += (got + 4095) / 4096 * 4096;
        }
    }
    ::fsync(out);
    ::close(out);
    const double s = seconds(t);
    QFile::remove(QString::fromLocal8Bit(memo));
    return s;
}

double firstLines(const QStringList& files)
{
    QElapsedTimer t;
    t.start();
    qint64 bytes = 0;
    for (const QString& p : files) {
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readLine().size();
    }
    const double s = seconds(t);
    if (bytes == 0)
        std::exit(1);
    return s;
}

// What `head -q -n1` over every file costs, as a process of its own.
double headLines(const QStringList& files)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("head"), QStringList { QStringLiteral("-q"), QStringLiteral("-n1") } + files);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "head failed\n");
        std::exit(1);
    }
    return seconds(t);
}

// The rest of the bench, and every process it starts, on the first two cores
// it may use (0 and 1 when it may).
QString pinToTwoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return QStringLiteral("not pinned: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    cpu_set_t two;
    CPU_ZERO(&two);
    QStringList cores;
    for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            cores << QString::number(cpu);
        }
    }
    if (sched_setaffinity(0, sizeof two, &two) != 0)
        return QStringLiteral("not pinned: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QStringLiteral("pinned to cores ") + cores.join(u',');
}

// Empties the page cache; "" when done, else why not.
QString dropCaches()
{
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    const bool dropped = fd >= 0 && ::write(fd, "3\n", 2) == 2;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    return dropped ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

// The system calls of one import run, besides those on tempMemo.txt, counted
// by strace in a process of its own; -1 when that cannot be done (why says why).
double syscallsPerDocument(const QString& tableDir, const QString& pattern, qint64 documents, QString& why)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        why = QStringLiteral("strace not installed");
        return -1;
    }
    const QString trace = tableDir + QStringLiteral(".strace");
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    // -y names the file behind every descriptor: that is how tempMemo.txt is told apart.
    p.start(strace,
        { QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-o"), trace,
            QCoreApplication::applicationFilePath(), QStringLiteral("--import-once"), tableDir, pattern });
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        why = QStringLiteral("strace could not run the import");
        return -1;
    }
    QFile f(trace);
    if (!f.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("no trace");
        return -1;
    }
    qint64 calls = 0;
    qint64 temp = 0;
    int markers = 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (line.contains("tilist-bench-mark")) {
            ++markers;
            continue;
        }
        // A call another thread interrupted is counted where it began.
        if (markers != 1 || line.contains(" resumed>") || line.contains("+++ ") || line.contains("--- "))
            continue;
        if (line.contains("tempMemo.txt"))
            ++temp;
        else
            ++calls;
    }
    f.close();
    QFile::remove(trace);
    if (markers != 2 || documents <= 0) {
        why = QStringLiteral("the trace lacks the run's marks");
        return -1;
    }
    why = QStringLiteral("%1 calls, and %2 on tempMemo.txt (%3 a document)")
              .arg(calls)
              .arg(temp)
              .arg(double(temp) / double(documents), 0, 'f', 2);
    return double(calls) / double(documents);
}

// The import run strace watches: the marks bracket the run itself.
int importOnce(const QString& tableDir, const QString& pattern)
{
    auto table = openTable(tableDir);
    NullUi ui;
    ImportCommand command(*table, ui, tableDir);
    (void)::access("/tilist-bench-mark-start", F_OK);
    command.run({ pattern }, ImportOptions {});
    (void)::access("/tilist-bench-mark-end", F_OK);
    std::printf("%s\n", qPrintable(ui.m_totals));
    return command.state().importCount > 0 ? 0 : 1;
}

// The import's passes over the text, each timed alone over all files: where
// the time of the first run goes.
void components(const QStringList& files, const QString& dir, double import)
{
    const QString temp = QDir(dir).filePath(QStringLiteral("tempMemo.txt"));
    double read = 0, write = 0, memo = 0, store = 0;
    auto table = openTable(dir);
    table->edit();
    QElapsedTimer t;
    QStringList lines;
    int number = 300000;
    DocumentReader in;
    TempMemo out;
    for (const QString& p : files) {
        QString line;
        lines.clear();
        t.start();
        in.open(p, QStringLiteral("r"));
        while (in.readline(line))
            lines.append(line);
        in.close();
        read += seconds(t);

        t.start();
        out.open(temp, QStringLiteral("nw"));
        for (const QString& l : lines)
            out.writeline(l);
        out.close();
        write += seconds(t);

        QByteArray text;
        qsizetype replaced = 0;
        t.start();
        out.readBack(temp, table->textCodePage(), text, replaced);
        memo += seconds(t);

        t.start();
        table->insertRecord();
        table->assign(TIField::TIName, QStringLiteral("TI%1").arg(number++));
        table->assignEncoded(TIField::TIText, std::move(text), replaced);
        table->unlockRecord();
        store += seconds(t);
    }
    t.start();
    if (const Status synced = table->sync(); !synced)
        std::fprintf(stderr, "sync failed: %s\n", qPrintable(synced.error()));
    store += seconds(t);
    std::printf("  where the first run's time goes, each pass alone (share of the run):\n");
    std::printf("    %-40s %7.3f s  %3.0f%%\n", "read the documents line by line", read, 100 * read / import);
    std::printf("    %-40s %7.3f s  %3.0f%%\n", "write the lines to tempMemo.txt", write, 100 * write / import);
    std::printf("    %-40s %7.3f s  %3.0f%%\n", "read tempMemo.txt back as a memo", memo, 100 * memo / import);
    std::printf("    %-40s %7.3f s  %3.0f%%\n", "store the records with their memo", store, 100 * store / import);
}

void ratio(const char* what, double ours, double base, const char* target)
{
    std::printf("| %-66s | %-8s | %6.2f  (%.3f s / %.3f s) |\n", what, target, ours / base, ours, base);
}

// The document imported alone in a process of its own: its peak resident size.
int peakMemoryRun(const QString& doc, const QString& tableDir)
{
    auto table = openTable(tableDir);
    NullUi ui;
    ImportCommand command(*table, ui, tableDir);
    command.run({ doc }, ImportOptions {});
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld %s\n", usage.ru_maxrss, qPrintable(ui.m_totals));
    return 0;
}

// Peak resident kilobytes of a process that imports the document, -1 on failure.
long peakMemory(const QString& doc, const QString& tableDir, QString& totals)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--peak-memory"), doc, tableDir });
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    const QString out = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    totals = out.section(u' ', 1);
    return out.section(u' ', 0, 0).toLong();
}

bool writeCorpus(const QString& dir, int n, int small = 0, const QString& smallDir = {})
{
    TICorpus corpus(20260101);
    qint64 bytes = 0;
    for (int i = 0; i < n; ++i) {
        const QByteArray doc = corpus.document(100000 + i);
        bytes += doc.size();
        QFile f(dir + QStringLiteral("/ti%1.asc").arg(100000 + i));
        if (!f.open(QIODevice::WriteOnly) || f.write(doc) != doc.size())
            return false;
        f.close();
        if (i < small)
            QFile::copy(f.fileName(), smallDir + QStringLiteral("/ti%1.asc").arg(100000 + i));
    }
    std::printf("corpus: %d documents, %.1f MB\n", n, double(bytes) / 1e6);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread is made: every thread and process after inherits it.
    const QString pinned = pinToTwoCores();
    // As tilist itself runs.
    keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    if (argc > 3 && qstrcmp(argv[1], "--peak-memory") == 0)
        return peakMemoryRun(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc > 3 && qstrcmp(argv[1], "--import-once") == 0)
        return importOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc > 2 && qstrcmp(argv[1], "--corpus") == 0) {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(dir);
        return writeCorpus(dir, argc > 3 ? std::max(1, std::atoi(argv[3])) : 10000) ? 0 : 1;
    }
    const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
    const int small = std::max(1, n / 10);
    const int big = 100000;
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QString root = tmp.path();
    const QString docs = root + QStringLiteral("/docs");
    const QString docsSmall = root + QStringLiteral("/docs-small");
    QDir().mkpath(docs);
    QDir().mkpath(docsSmall);

    std::printf("%s\n", qPrintable(pinned));
    if (!writeCorpus(docs, n, small, docsSmall))
        return 1;
    const QStringList files = filesIn(docs);
    const QString pattern = docs + QStringLiteral("/ti*.asc");
    const std::vector<Pieces> pieces = memoPiecesOf(files);
    qsizetype memoTexts = 0;
    for (const Pieces& p : pieces)
        memoTexts += p.size();
    std::printf("memo texts: %lld, each through tempMemo.txt\n", static_cast<long long>(memoTexts));

    // Warm the page cache so that neither side pays for the first read.
    firstLines(files);
    plainCopy(files, root + QStringLiteral("/copy.bin"));

    // Each side's best of five, here and below: this machine's neighbours
    // make single runs vary by 10% and more.
    constexpr int rounds = 5;
    double copy = 1e9, syncedCopy = 1e9, first = 1e9, required = 1e9, names = 1e9;
    QDir().mkpath(root + QStringLiteral("/required"));
    // Each new file costs more while many were deleted shortly before (ext4
    // passes over their inodes): the import and the I/O it is compared with
    // take turns at coming first after the round before.
    for (int i = 0; i < rounds; ++i) {
        const QString table = root + (i ? QStringLiteral("/empty%1").arg(i) : QStringLiteral("/empty"));
        if (i % 2)
            first = std::min(first, importRun(table, pattern));
        required = std::min(required, requiredIo(files, pieces, root + QStringLiteral("/required")));
        if (i % 2 == 0)
            first = std::min(first, importRun(table, pattern));
        if (i)
            QDir(table).removeRecursively();
        const QString out = root + QStringLiteral("/copy%1.bin").arg(i);
        copy = std::min(copy, plainCopy(files, out));
        QFile::remove(out);
        syncedCopy = std::min(syncedCopy, plainCopy(files, out, true));
        QFile::remove(out);
        // The same files as a shell hands them over: one name each.
        const QString named = root + QStringLiteral("/named");
        names = std::min(names, importRun(named, files));
        QDir(named).removeRecursively();
    }
    // A rerun opens its table as a run of the program does.
    double heads = 1e9, second = 1e9;
    for (int i = 0; i < rounds; ++i) {
        heads = std::min(heads, headLines(files));
        QElapsedTimer t;
        t.start();
        importRun(root + QStringLiteral("/empty"), pattern);
        second = std::min(second, seconds(t));
    }

    // Each side with nothing in the page cache, the import's table new.
    double coldRequired = 1e9, coldFirst = 1e9;
    QString cold = dropCaches();
    for (int i = 0; i < rounds && cold.isEmpty(); ++i) {
        coldRequired = std::min(coldRequired, requiredIo(files, pieces, root + QStringLiteral("/required")));
        const QString table = root + QStringLiteral("/cold");
        if (!(cold = dropCaches()).isEmpty())
            break;
        coldFirst = std::min(coldFirst, importRun(table, pattern));
        QDir(table).removeRecursively();
        if (i + 1 < rounds)
            cold = dropCaches();
    }

    QString syscallNote;
    const QString traced = root + QStringLiteral("/traced");
    const double syscalls = syscallsPerDocument(traced, pattern, n, syscallNote);
    QDir(traced).removeRecursively();

    // A table holding 100,000 records with short bodies, built through TIList
    // once and copied for each round.
    const QString bigDir = root + QStringLiteral("/big");
    double bigRun = 1e9;
    double bigIndex = 1e9;
    double bigWhole = 1e9;
    double emptyRun = 1e9;
    {
        auto table = openTable(bigDir);
        TICorpus filler(7);
        QElapsedTimer t;
        t.start();
        table->edit();
        for (int i = 0; i < big; ++i) {
            const QString name = QStringLiteral("TI%1").arg(200000 + i);
            if (!table->insertRecord())
                return 1;
            table->assign(TIField::TIName, name);
            table->assign(TIField::TITitle, QStringLiteral("Filler document %1").arg(i));
            table->assign(TIField::TIProduct, QStringLiteral("Widget Studio"));
            table->assign(TIField::TIText, QString::fromLatin1(filler.document(200000 + i, 200, 1000)));
            if (!table->unlockRecord())
                return 1;
        }
        if (const Status synced = table->sync(); !synced) {
            std::fprintf(stderr, "sync failed: %s\n", qPrintable(synced.error()));
            return 1;
        }
        std::printf("    built %d-record table in %.1f s\n", big, seconds(t));
    }
    for (int i = 0; i < 3; ++i) {
        // Opened as a fresh run would find it. The table reads its name index
        // on the first locate: timed apart, and counted.
        const QString roundDir = root + QStringLiteral("/big%1").arg(i);
        QDir().mkpath(roundDir);
        for (const char* name : { "/TILIST.DB", "/TILIST.MB" })
            QFile::copy(bigDir + QLatin1String(name), roundDir + QLatin1String(name));
        auto table = openTable(roundDir);
        QElapsedTimer t;
        t.start();
        table->locate(QStringLiteral("tiname"), QStringLiteral("TI0"));
        const double index = seconds(t);
        const double run = importRun(roundDir, docsSmall + QStringLiteral("/ti*.asc"), table.get());
        bigIndex = std::min(bigIndex, index);
        bigRun = std::min(bigRun, run);
        bigWhole = std::min(bigWhole, index + run);
        table.reset();
        QDir(roundDir).removeRecursively();
        const QString emptyDir = root + QStringLiteral("/empty-small%1").arg(i);
        emptyRun = std::min(emptyRun, importRun(emptyDir, docsSmall + QStringLiteral("/ti*.asc")));
        QDir(emptyDir).removeRecursively();
    }

    // One large document, imported by a process of its own.
    const qsizetype largeSize = 200 * 1000 * 1000;
    const QString largeDir = root + QStringLiteral("/large");
    QDir().mkpath(largeDir);
    const QString largeDoc = largeDir + QStringLiteral("/ti999999.asc");
    {
        TICorpus corpus(99);
        const QByteArray doc = corpus.document(999999, int(largeSize), int(largeSize));
        QFile f(largeDoc);
        if (!f.open(QIODevice::WriteOnly) || f.write(doc) != doc.size())
            return 1;
    }
    const qint64 largeBytes = QFileInfo(largeDoc).size();
    QString largeTotals;
    const long peakKb = peakMemory(largeDoc, largeDir, largeTotals);
    QFile::remove(largeDoc);

    std::printf("\n| %-66s | %-8s | %-30s |\n", "Measure", "Target", "Measured");
    std::printf("|%s|%s|%s|\n", QByteArray(68, '-').constData(), QByteArray(10, '-').constData(),
        QByteArray(32, '-').constData());
    ratio("Import into an empty table / the I/O it cannot leave out, synced", first, required, "<= 1.2");
    if (cold.isEmpty())
        ratio("  the same, cold page cache", coldFirst, coldRequired, "<= 1.0");
    else
        std::printf("| %-66s | %-8s | skipped: cannot drop the page cache (%s) |\n", "  the same, cold page cache",
            "<= 1.0", qPrintable(cold));
    if (syscalls >= 0)
        std::printf("| %-66s | %-8s | %6.2f  (%s) |\n", "System calls a document costs besides tempMemo.txt", "<= 4",
            syscalls, qPrintable(syscallNote));
    else
        std::printf("| %-66s | %-8s | skipped: %s |\n", "System calls a document costs besides tempMemo.txt", "<= 4",
            qPrintable(syscallNote));
    ratio(qPrintable(QStringLiteral("The same files as %1 names / as one quoted pattern").arg(files.size())), names,
        first, "<= 1.3");
    ratio("Second run, all skipped / head -q -n1 over the files", second, heads, "<= 1.5");
    const QByteArray label = QByteArray::number(small) + " docs into a 100,000-record table / into an empty one";
    ratio(label.constData(), bigWhole, emptyRun, "<= 1.2");
    std::printf("| %-66s | %-8s | %6.2f  (%.0f MB peak / %.0f MB; %s) |\n", "Peak memory for a 200 MB document", "<= 3",
        peakKb > 0 ? double(peakKb) * 1024 / double(largeBytes) : -1.0, double(peakKb) / 1024, double(largeBytes) / 1e6,
        qPrintable(largeTotals));

    std::printf("\nFor information:\n");
    ratio("import into empty table / (read all + write as much)", first, copy, "-");
    ratio("  the same, the copy synced to disk as the import is", first, syncedCopy, "-");
    ratio("the I/O an import cannot leave out / (read all + write as much)", required, copy, "-");
    ratio("second run, all skipped / open + read the first line in this process", second, firstLines(files), "-");
    ratio(QByteArray(label + ", without the name index").constData(), bigRun, emptyRun, "-");
    std::printf(
        "| %-66s | %-8s | %.3f s |\n", "  the name index of the 100,000-record table, read alone", "-", bigIndex);

    components(files, root + QStringLiteral("/components"), first);

    const QString sqliteUtils = QStandardPaths::findExecutable(QStringLiteral("sqlite-utils"));
    if (sqliteUtils.isEmpty()) {
        std::printf("sqlite-utils not installed: comparison skipped\n");
        return 0;
    }
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(sqliteUtils,
        { QStringLiteral("insert-files"), root + QStringLiteral("/sqlite.db"), QStringLiteral("files"), docs,
            QStringLiteral("--text"), QStringLiteral("--silent") });
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::printf("sqlite-utils insert-files failed: comparison skipped\n");
        return 0;
    }
    const double sqlite = seconds(t);
    ratio("import into empty table / sqlite-utils insert-files", first, sqlite, "-");
    ratio("  the I/O an import cannot leave out / sqlite-utils insert-files", required, sqlite, "-");
    return 0;
}
