// The kinds a command's exit status follows from, as the table gives them.
#include "paradox/Table.h"
#include "table/TIList.h"
#include "tests/ErrorKindPrinter.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(TIListKinds, NoTableAnotherWriterAndAnotherStructure)
{
    QTemporaryDir dir;
    // Read-only access does not create a table, so an empty directory gives NotFound. The default
    // access used below creates one.
    auto none = TIList::open(dir.path(), TIList::Access::ReadOnly);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), QStringLiteral("no TILIST.DB in %1").arg(dir.path()));
    EXPECT_EQ(none.kind(), ErrorKind::NotFound);

    {
        // The lock lasts as long as writer does, and the second open has to meet it inside this
        // block. Both opens run in one process, so the lock must also hold between two tables of
        // the same process.
        auto writer = TIList::open(dir.path());
        ASSERT_TRUE(writer.ok()) << writer.error().toStdString();
        auto second = TIList::open(dir.path());
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.kind(), ErrorKind::Busy) << second.error().toStdString();
    }

    QTemporaryDir other;
    // A valid Paradox table with a single field: the open fails on its structure, not on its file
    // format.
    const std::vector<paradox::FieldDef> fields { { QStringLiteral("Name"), std::uint8_t(paradox::FieldType::Alpha),
        20 } };
    ASSERT_TRUE(paradox::Table::create(QDir(other.path()).filePath(QStringLiteral("TILIST.DB")), fields, 9, 1252).ok());
    auto notOne = TIList::open(other.path(), TIList::Access::ReadOnly);
    ASSERT_FALSE(notOne.ok());
    EXPECT_TRUE(notOne.error().startsWith(QStringLiteral("TILIST.DB is not a TI list table: ")))
        << notOne.error().toStdString();
    EXPECT_EQ(notOne.kind(), ErrorKind::Damaged);
}

} // namespace
