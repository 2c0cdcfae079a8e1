// Appends crash-test records to a table until killed, printing each index once its append returned.
#include "tests/paradox/CrashRecord.h"

#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    auto table = QFileInfo::exists(path) ? paradox::Table::open(path, paradox::Table::Mode::ReadWrite)
                                         : paradox::Table::create(path, tiShape(), 9, 1252);
    if (!table) {
        std::fprintf(stderr, "%s\n", qPrintable(table.error()));
        return 1;
    }
    for (std::int64_t i = table->recordCount();; ++i) {
        auto appended = table->append(crashRecord(i));
        if (!appended) {
            std::fprintf(stderr, "%s\n", qPrintable(appended.error()));
            return 1;
        }
        char line[32];
        const int n = std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(i));
        if (::write(1, line, size_t(n)) != n)
            return 1;
    }
}
