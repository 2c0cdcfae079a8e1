// The kind of each engine failure that a caller acts on, with its message.
#include "paradox/FaultInjection.h"
#include "paradox/Table.h"
#include "tests/ErrorKindPrinter.h"
#include "tests/import/FileSizeLimit.h"
#include "tests/paradox/Files.h"
#include "tests/paradox/TiShape.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using paradox::Table;

struct Failed {
    QString message;
    ErrorKind kind;
};

template <class T> Failed failed(const Result<T>& r)
{
    return r ? Failed { QStringLiteral("(no failure)"), ErrorKind::Other } : Failed { r.error(), r.kind() };
}

void makeTable(const QString& dir)
{
    auto t = Table::create(dir + u"/TILIST.DB", tiShape(), 9, 1252);
    ASSERT_TRUE(t.ok()) << t.error().toStdString();
    std::vector<paradox::Value> r(11);
    r[Name] = QStringLiteral("TI1");
    r[Text] = QString(3000, u'x');
    ASSERT_TRUE(t->append(r).ok());
}

Failed open(const QString& dir, Table::Mode mode = Table::Mode::ReadOnly, const Table::Acceptor& accept = {})
{
    return failed(Table::open(dir + u"/TILIST.DB", mode, accept));
}

struct KindCase {
    const char* name;
    std::function<Failed(const QString& dir)> failure;
    const char* says;
    ErrorKind kind;
};

const KindCase kindCases[] = {
    { "no_table", [](const QString& d) { return open(d); }, "TILIST.DB: cannot open: No such file or directory",
        ErrorKind::IO },
    // The open's own failure is told as the table's; what lies at the name is said as it is.
    { "memo_file_missing",
        [](const QString& d) {
            makeTable(d);
            QFile::remove(d + u"/TILIST.MB");
            return open(d);
        },
        "TILIST.DB: its memo file TILIST.MB cannot be opened: No such file or directory", ErrorKind::IO },
    { "memo_file_a_directory",
        [](const QString& d) {
            makeTable(d);
            QFile::remove(d + u"/TILIST.MB");
            QDir(d).mkdir(QStringLiteral("TILIST.MB"));
            return open(d);
        },
        "TILIST.MB is a directory", ErrorKind::NotAFile },
    { "memo_file_a_fifo",
        [](const QString& d) {
            makeTable(d);
            QFile::remove(d + u"/TILIST.MB");
            ::mkfifo(QFile::encodeName(d + u"/TILIST.MB").constData(), 0600);
            return open(d);
        },
        "TILIST.MB is not a regular file", ErrorKind::NotAFile },
    { "table_a_link_to_write_through",
        [](const QString& d) {
            makeTable(d);
            QFile::rename(d + u"/TILIST.DB", d + u"/other.DB");
            QFile::link(d + u"/other.DB", d + u"/TILIST.DB");
            return open(d, Table::Mode::ReadWrite);
        },
        "TILIST.DB is a symbolic link; it is not written", ErrorKind::NotAFile },
    { "in_use",
        [](const QString& d) {
            makeTable(d);
            auto writer = Table::open(d + u"/TILIST.DB", Table::Mode::ReadWrite);
            return open(d, Table::Mode::ReadWrite);
        },
        "TILIST.DB is in use by another program", ErrorKind::Busy },
    { "not_a_table",
        [](const QString& d) {
            writeFile(d + u"/TILIST.DB", "0123456789");
            return open(d);
        },
        "TILIST.DB: is too short to be a table (10 bytes)", ErrorKind::Damaged },
    // A failing disk is not a damaged table.
    { "table_header_unreadable",
        [](const QString& d) {
            makeTable(d);
            const paradox::testing::ScopedFaults faults({ .failRead = 1, .error = EIO });
            return open(d);
        },
        "TILIST.DB: cannot read: Input/output error", ErrorKind::IO },
    { "table_fields_unreadable",
        [](const QString& d) {
            makeTable(d);
            const paradox::testing::ScopedFaults faults({ .failRead = 2, .error = EIO });
            return open(d);
        },
        "TILIST.DB: cannot read: Input/output error", ErrorKind::IO },
    { "memo_header_unreadable",
        [](const QString& d) {
            makeTable(d);
            const paradox::testing::ScopedFaults faults({ .failRead = 3, .error = EIO });
            return open(d);
        },
        "TILIST.MB: cannot read: Input/output error", ErrorKind::IO },
    { "memo_file_not_one",
        [](const QString& d) {
            makeTable(d);
            writeFile(d + u"/TILIST.MB", QByteArray(5000, 'x'));
            return open(d);
        },
        "TILIST.MB is not a memo file: its header block is not one", ErrorKind::Damaged },
    // The caller's own refusal keeps the kind it gave.
    { "refused_by_the_caller",
        [](const QString& d) {
            makeTable(d);
            return open(d, Table::Mode::ReadOnly, [](const paradox::TableInfo&) {
                return Status::failure(QStringLiteral("not wanted"), ErrorKind::Refused);
            });
        },
        "not wanted", ErrorKind::Refused },
    // Told apart from other write failures: every later write that grows a file fails the same way.
    { "memo_past_the_file_size_limit",
        [](const QString& d) {
            makeTable(d);
            auto t = Table::open(d + u"/TILIST.DB", Table::Mode::ReadWrite);
            if (!t)
                return failed(t);
            std::vector<paradox::Value> r(11);
            r[Name] = QStringLiteral("TI2");
            // Past what the memo file keeps for the commit: written at once.
            r[Text] = QString(17 << 20, u'y');
            Failed f { QStringLiteral("(not run)"), ErrorKind::Other };
            withFileSizeLimit(
                rlim_t(QFileInfo(d + u"/TILIST.MB").size() + 8 * 1024), [&] { f = failed(t->append(r)); });
            return f;
        },
        "TILIST.MB: cannot write: the file size limit was reached", ErrorKind::FileSizeLimit },
    { "commit_past_the_file_size_limit",
        [](const QString& d) {
            makeTable(d);
            auto t = Table::open(d + u"/TILIST.DB", Table::Mode::ReadWrite);
            if (!t)
                return failed(t);
            std::vector<paradox::Value> r(11);
            r[Name] = QStringLiteral("TI2");
            r[Text] = QString(3000, u'y');
            if (auto added = t->append(r); !added)
                return failed(added);
            Failed f { QStringLiteral("(not run)"), ErrorKind::Other };
            withFileSizeLimit(rlim_t(QFileInfo(d + u"/TILIST.MB").size()), [&] { f = failed(t->sync()); });
            return f;
        },
        "TILIST.MB: cannot write: the file size limit was reached", ErrorKind::FileSizeLimit },
    { "table_exists",
        [](const QString& d) {
            makeTable(d);
            return failed(Table::create(d + u"/TILIST.DB", tiShape(), 9, 1252));
        },
        "TILIST.DB already exists", ErrorKind::Exists },
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class Kinds : public testing::TestWithParam<KindCase> { };

TEST_P(Kinds, AreSetWhereTheFailureArises)
{
    QTemporaryDir dir;
    const KindCase& c = GetParam();
    const Failed f = c.failure(dir.path());
    EXPECT_EQ(f.message, QString::fromUtf8(c.says));
    EXPECT_EQ(f.kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(Failures, Kinds, testing::ValuesIn(kindCases),
    [](const testing::TestParamInfo<KindCase>& p) { return std::string(p.param.name); });

} // namespace
