// Appends 100,000 TI-shaped records with a 3 KB body memo straight to a new
// table, then opens it again and scans names and titles. Prints the cost of the
// last 1,000 appends against the first 1,000 (flat: nothing per append grows
// with the table), what the open and scan cost, and how much they read; and
// what an open for writing costs, which checks every record's memo pointers.
#include "bench/ProcessIo.h"
#include "paradox/Table.h"
#include "table/TIRecord.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Read calls this process has made so far; -1 when unknown.
long long readCalls()
{
    // /proc/self/io has a line such as "syscr: 1234"; the six characters of the tag are cut off
    // and the rest is the count. Reading this file takes read calls too, so the difference of two
    // results includes a few of its own.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The TI list's structure, in the engine's terms.
std::vector<paradox::FieldDef> tiStructure()
{
    std::vector<paradox::FieldDef> defs;
    for (const TIFieldInfo& f : tiFields()) {
        const auto type = f.isMemo ? paradox::FieldType::Memo
            : f.isDate             ? paradox::FieldType::Date
                                   : paradox::FieldType::Alpha;
        // The size depends on the type: a memo gets ten more than its TI size, 240 becoming 250, a
        // date is 4 whatever f.size says, and an Alpha field keeps its size.
        defs.push_back({ QString::fromLatin1(f.name), std::uint8_t(type),
            f.isMemo       ? f.size + 10
                : f.isDate ? 4
                           : f.size });
    }
    return defs;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    // Half the count at most, so the first and last windows cannot overlap: 100,000 records give
    // 1,000, and 500 give 250, records 0-249 against 250-499.
    const int window = std::min(1000, count / 2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TILIST.DB"));
    const QString body = QStringLiteral("A line of body text, about as long as a real one is. \r\n").repeated(54);

    // Declared outside the block because the table lives inside it: it is destroyed at the closing
    // brace, before the file sizes are read and the file is opened again.
    double firstMs = 0, lastMs = 0, totalMs = 0;
    {
        auto table = paradox::Table::create(path, tiStructure(), 9, 1252);
        if (!table) {
            std::fprintf(stderr, "%s\n", qPrintable(table.error()));
            return 1;
        }
        // The slots follow the order of tiStructure. The record is reused: name, title and date
        // change in the loop, the others are set once, and 8 and 9 keep their default value.
        std::vector<paradox::Value> r(11);
        r[2] = QStringLiteral("DataDesk for Windows");
        r[3] = QStringLiteral("4.5");
        r[4] = QStringLiteral("Windows");
        r[6] = QStringLiteral("3");
        r[7] = QStringLiteral("Everyone who uses the product and reads these documents.");
        r[10] = body;
        QElapsedTimer all, timer;
        all.start();
        for (int i = 0; i < count; ++i) {
            // Padded to four digits: 7 gives TI0007, while 12345 keeps its five.
            r[0] = QStringLiteral("TI%1").arg(i, 4, 10, QChar(u'0'));
            r[1] = QStringLiteral("How to do the thing number %1 with the product").arg(i);
            r[5] = QDate(1995, 1, 1).addDays(i % 3000);
            // One timer serves both windows. With 100,000 records it starts at 0 and is read at
            // 999, then starts again at 99,000 and is read at 99,999.
            if (i == 0 || i == count - window)
                timer.start();
            if (auto appended = table->append(r); !appended) {
                std::fprintf(stderr, "%s\n", qPrintable(appended.error()));
                return 1;
            }
            if (i == window - 1)
                firstMs = double(timer.nsecsElapsed()) / 1e6;
            if (i == count - 1)
                lastMs = double(timer.nsecsElapsed()) / 1e6;
        }
        // Taken before sync, so the printed total covers the appends but not the final sync.
        totalMs = double(all.nsecsElapsed()) / 1e6;
        if (Status s = table->sync(); !s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            return 1;
        }
    }
    std::printf("appended %d records in %.0f ms (.DB %lld bytes, .MB %lld bytes)\n", count, totalMs,
        QFileInfo(path).size(), QFileInfo(dir.filePath(QStringLiteral("TILIST.MB"))).size());
    // Both windows have the same length, so the ratio of their times is also the ratio per record.
    std::printf("first %d appends: %.3f ms/record, last %d: %.3f ms/record, ratio last/first %.2f (target <= 1.2)\n",
        window, firstMs / window, window, lastMs / window, lastMs / firstMs);

    const long long before = bytesRead();
    const long long callsBefore = readCalls();
    QElapsedTimer timer;
    timer.start();
    auto table = paradox::Table::open(path, paradox::Table::Mode::ReadOnly);
    if (!table) {
        std::fprintf(stderr, "%s\n", qPrintable(table.error()));
        return 1;
    }
    // The timer runs on through the scan, which is why scanMs subtracts openMs.
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    const long long openCalls = readCalls() - callsBefore;
    qsizetype titleChars = 0;
    std::int64_t seen = 0;
    // Asks for fields 0 and 1, name and title, so values[1] is the title; std::get throws if it
    // holds no QString.
    const Status scanned = table->scan({ 0, 1 }, [&](std::int64_t, paradox::RecordRef, const auto& values) {
        titleChars += std::get<QString>(values[1]).size();
        ++seen;
        return true;
    });
    if (!scanned) {
        std::fprintf(stderr, "%s\n", qPrintable(scanned.error()));
        return 1;
    }
    const double scanMs = double(timer.nsecsElapsed()) / 1e6 - openMs;
    std::printf("open %.1f ms + scan of names and titles %.1f ms = %.1f ms for %lld records (%lld title chars)\n",
        openMs, scanMs, openMs + scanMs, static_cast<long long>(seen), static_cast<long long>(titleChars));
    std::printf(
        "bytes read by open and scan: %lld (.DB is %lld bytes)\n", bytesRead() - before, QFileInfo(path).size());
    // The header is taken off before dividing, so a file of 43,008 bytes with a 2,048-byte header
    // and 4,096-byte blocks counts as 10.
    std::printf("read calls of the open: %lld for %lld blocks\n", openCalls,
        static_cast<long long>((QFileInfo(path).size() - table->info().headerSize) / table->info().blockSize));
    table = paradox::Table::open(path, paradox::Table::Mode::ReadOnly);

    // Best of three: the open for writing reads every record's memo pointers.
    double writableMs = 1e9;
    for (int round = 0; round < 3; ++round) {
        timer.start();
        auto writable = paradox::Table::open(path, paradox::Table::Mode::ReadWrite);
        if (!writable) {
            std::fprintf(stderr, "%s\n", qPrintable(writable.error()));
            return 1;
        }
        // Read before writable is destroyed at the end of the round, so closing the table is not
        // timed.
        writableMs = std::min(writableMs, double(timer.nsecsElapsed()) / 1e6);
    }
    double readOnlyMs = 1e9;
    for (int round = 0; round < 3; ++round) {
        timer.start();
        auto reopened = paradox::Table::open(path, paradox::Table::Mode::ReadOnly);
        if (!reopened)
            return 1;
        readOnlyMs = std::min(readOnlyMs, double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("open of %lld records, best of 3: read-only %.1f ms, for writing %.1f ms (ratio %.1f)\n",
        static_cast<long long>(seen), readOnlyMs, writableMs, writableMs / readOnlyMs);
    return 0;
}
