// Peak memory of `tilist list --json` on a TI list of 8 records against one of
// 100,000 (or the count given): the listing streams, so the large table should
// cost little more than the small one. Each listing runs as a child process,
// its peak resident size read from wait4.
//   list_bench [COUNT [TILIST]]   TILIST: another build of tilist to measure
#include "table/TIList.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes count records into a new TI list in dir through TIList itself, and returns false after a
// message on stderr. opened owns the list, so it is destroyed on return and is no longer open when
// the child process lists the directory.
bool build(const QString& dir, int count)
{
    auto opened = TIList::open(dir);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return false;
    }
    TIList& t = **opened;
    // 63 characters a line, 48 times, is 3,024 characters a record. At 100,000 records that is
    // some 300 million characters, far more than a streaming listing should hold at once.
    const QString body
        = QStringLiteral("A line of body text, as long as a real one is, give or take. \r\n").repeated(48);
    t.edit();
    for (int i = 0; i < count; ++i) {
        t.insertRecord();
        t.assign(TIField::TIName, QStringLiteral("TI%1").arg(i));
        t.assign(TIField::TITitle, QStringLiteral("How to configure feature %1 of the server").arg(i));
        t.assign(TIField::TIProduct, QStringLiteral("Widget Server"));
        t.assign(TIField::TIVersion, QStringLiteral("4.5"));
        t.assign(TIField::TIOS, QStringLiteral("All"));
        t.assign(TIField::TIDate, QDate(1995, 7, 20));
        t.assign(TIField::TIPages, QStringLiteral("3"));
        t.assign(TIField::TIAudience, QStringLiteral("Everyone who runs the server."));
        t.assign(TIField::TIText, body);
        if (!t.unlockRecord()) {
            std::fprintf(stderr, "store failed: %s\n", qPrintable(t.lastError()));
            return false;
        }
    }
    // Another process reads these records, so they must be synced before main starts it.
    if (const Status synced = t.sync(); !synced) {
        std::fprintf(stderr, "sync failed: %s\n", qPrintable(synced.error()));
        return false;
    }
    return true;
}

struct Run {
    // The defaults stand for a run that could not be started or waited for: main tests status, and
    // -1 is no exit code.
    long peakKb = -1;
    double seconds = 0;
    int status = -1;
};

// tilist -C dir list --json, its output thrown away.
Run listJson(const QByteArray& program, const QString& dir)
{
    const QByteArray where = QFile::encodeName(dir);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // stderr stays connected, so messages from tilist still show. If execl fails, _exit gives
        // 127 and skips flushing the stdio buffers copied from the parent.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execl(program.constData(), program.constData(), "-C", where.constData(), "list", "--json",
            static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Run run;
    if (pid < 0)
        return run;
    int status = 0;
    rusage usage {};
    // wait4 reports this child alone; getrusage with RUSAGE_CHILDREN would give the largest child
    // so far and mix the two runs. ru_maxrss is in KB on Linux. A child ended by a signal gets
    // status -1.
    if (::wait4(pid, &status, 0, &usage) == pid) {
        run.peakKb = usage.ru_maxrss;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const int large = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QByteArray program = argc > 2 ? QByteArray(argv[2]) : QByteArray(TILIST_EXECUTABLE);
    const int small = 8;
    QTemporaryDir smallDir, largeDir;
    if (!build(smallDir.path(), small) || !build(largeDir.path(), large))
        return 1;
    const Run a = listJson(program, smallDir.path());
    const Run b = listJson(program, largeDir.path());
    if (a.status != 0 || b.status != 0) {
        std::fprintf(stderr, "list --json failed (exit %d and %d)\n", a.status, b.status);
        return 1;
    }
    const double mb = double(QFileInfo(largeDir.filePath(QStringLiteral("TILIST.MB"))).size()) / 1e6;
    std::printf("list --json, %d records: peak RSS %.1f MB, %.2f s\n", small, a.peakKb / 1024.0, a.seconds);
    std::printf("list --json, %d records (TILIST.MB %.0f MB): peak RSS %.1f MB, %.2f s\n", large, mb, b.peakKb / 1024.0,
        b.seconds);
    // Both peaks are in KB, so 24,000 against 16,000 prints 1.50. The target is just printed: a
    // larger ratio still exits with 0.
    std::printf("peak RSS ratio %d/%d records: %.2f (target <= 2)\n", large, small, double(b.peakKb) / a.peakKb);
    return 0;
}
