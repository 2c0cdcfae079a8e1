// Appends crash-test records to a table until killed, committing them in groups
// of one to kGroup, printing each index once its commit returned.
// With "create DIR", creates tables DIR/0/TILIST.DB, DIR/1/TILIST.DB, ... until killed instead.
#include "tests/paradox/CrashRecord.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

int createUntilKilled(const QString& dir)
{
    for (int i = 0;; ++i) {
        const QString sub = QDir(dir).filePath(QString::number(i));
        if (QFileInfo::exists(sub))
            continue;
        if (!QDir().mkpath(sub))
            return 1;
        auto table = paradox::Table::create(QDir(sub).filePath(QStringLiteral("TILIST.DB")), tiShape(), 9, 1252);
        if (!table) {
            std::fprintf(stderr, "%s\n", qPrintable(table.error()));
            return 1;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "create") == 0)
        return createUntilKilled(QString::fromLocal8Bit(argv[2]));
    if (argc != 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    auto table = QFileInfo::exists(path) ? paradox::Table::open(path, paradox::Table::Mode::ReadWrite)
                                         : paradox::Table::create(path, tiShape(), 9, 1252);
    if (!table) {
        std::fprintf(stderr, "%s\n", qPrintable(table.error()));
        return 1;
    }
    constexpr std::int64_t kGroup = 10;
    for (std::int64_t i = table->recordCount();; ++i) {
        auto appended = table->append(crashRecord(i));
        if (!appended) {
            std::fprintf(stderr, "%s\n", qPrintable(appended.error()));
            return 1;
        }
        if (i % kGroup != kGroup - 1 && i % 7 != 0)
            continue;
        if (const Status synced = table->sync(); !synced) {
            std::fprintf(stderr, "%s\n", qPrintable(synced.error()));
            return 1;
        }
        char line[32];
        const int n = std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(i));
        if (::write(1, line, size_t(n)) != n)
            return 1;
    }
}
