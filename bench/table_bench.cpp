// Appends TI-shaped records with a 3 KB body through the TI list, then opens
// the table again. Prints the cost of the last appends against the first (flat
// means no per-record work grows with the table) and what opening costs.
#include "bench/ProcessIo.h"
#include "table/TIList.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {


} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int window = std::min(1000, count / 2);
    QTemporaryDir dir;
    const QString body
        = QStringLiteral("A line of body text, as long as a real one is, give or take. \r\n").repeated(48);

    double firstMs = 0, lastMs = 0;
    {
        auto opened = TIList::open(dir.path());
        if (!opened) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
            return 1;
        }
        TIList& t = **opened;
        t.edit();
        QElapsedTimer timer;
        for (int i = 0; i < count; ++i) {
            if (i == 0 || i == count - window)
                timer.start();
            t.insertRecord();
            t.assign(TIField::TIName, QStringLiteral("TI%1").arg(i));
            t.assign(TIField::TITitle, QStringLiteral("How to configure feature %1 of the server").arg(i));
            t.assign(TIField::TIProduct, QStringLiteral("Widget Server"));
            t.assign(TIField::TIVersion, QStringLiteral("4.5"));
            t.assign(TIField::TIOS, QStringLiteral("All"));
            t.assign(TIField::TIDate, QDate(1995, 7, 20));
            t.assign(TIField::TIPages, QStringLiteral("3"));
            t.assign(TIField::TIText, body);
            if (!t.unlockRecord()) {
                std::fprintf(stderr, "store failed: %s\n", qPrintable(t.lastError()));
                return 1;
            }
            if (i == window - 1)
                firstMs = double(timer.nsecsElapsed()) / 1e6;
            if (i == count - 1)
                lastMs = double(timer.nsecsElapsed()) / 1e6;
        }
        if (const Status synced = t.sync(); !synced) {
            std::fprintf(stderr, "sync failed: %s\n", qPrintable(synced.error()));
            return 1;
        }
    }

    const qint64 dbSize = QFileInfo(dir.filePath(QStringLiteral("TILIST.DB"))).size();
    const qint64 mbSize = QFileInfo(dir.filePath(QStringLiteral("TILIST.MB"))).size();
    const long long before = bytesRead();
    QElapsedTimer timer;
    timer.start();
    auto reopened = TIList::open(dir.path());
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    const long long read = bytesRead() - before;
    if (!reopened) {
        std::fprintf(stderr, "%s\n", qPrintable(reopened.error()));
        return 1;
    }

    std::printf("records: %d (TILIST.DB %.1f MB, TILIST.MB %.1f MB)\n", count, dbSize / 1e6, mbSize / 1e6);
    std::printf("append, first %d: %.2f us/record; last %d: %.2f us/record; last/first ratio: %.2f (target <= 1.2)\n",
        window, firstMs * 1000 / window, window, lastMs * 1000 / window, lastMs / firstMs);
    timer.start();
    const bool found = (*reopened)->locate(QStringLiteral("tiname"), QStringLiteral("TI%1").arg(count - 1));
    const double indexMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("open %lld records: %.1f ms; bytes read %.1f MB (the memo file would add %.1f MB)\n",
        static_cast<long long>((*reopened)->recordCount()), openMs, read / 1e6, mbSize / 1e6);
    std::printf("first locate, which builds the name index: %.1f ms (%s)\n", indexMs, found ? "found" : "NOT FOUND");
    return 0;
}
