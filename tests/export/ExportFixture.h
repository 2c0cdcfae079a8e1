#pragma once

#include "import/ImportCommand.h"
#include "table/TIList.h"
#include "tests/import/ScriptedUi.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// Field by field, so that a failure names the field that differs.
inline void expectSameRecord(const TIRecord& actual, const TIRecord& expected, const std::string& where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(actual.TIName, expected.TIName);
    EXPECT_EQ(actual.TITitle, expected.TITitle);
    EXPECT_EQ(actual.TIProduct, expected.TIProduct);
    EXPECT_EQ(actual.TIVersion, expected.TIVersion);
    EXPECT_EQ(actual.TIOS, expected.TIOS);
    EXPECT_EQ(actual.TIDate, expected.TIDate);
    EXPECT_EQ(actual.TIPages, expected.TIPages);
    EXPECT_EQ(actual.TIAudience, expected.TIAudience);
    EXPECT_EQ(actual.TIPreReqs, expected.TIPreReqs);
    EXPECT_EQ(actual.TIPurpose, expected.TIPurpose);
    EXPECT_EQ(actual.TIText, expected.TIText);
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A working directory of its own with a TILIST.DB, filled by the import.
class ImportedTable {
public:
    ImportedTable()
    {
        EXPECT_TRUE(m_dir.isValid());
        auto opened = TIList::open(m_dir.path());
        EXPECT_TRUE(opened.ok()) << opened.error().toStdString();
        if (opened)
            table = std::move(*opened);
    }

    QString dir() const { return m_dir.path(); }
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // Imports what pattern matches as the command line does, with the strip answer given.
    qint64 import(const QString& pattern, bool stripCRLF)
    {
        ScriptedUi ui;
        ImportCommand command(*table, ui, m_dir.path());
        command.run({ pattern }, ImportOptions { stripCRLF, false });
        return command.state().importCount;
    }

    // Every record, by name.
    std::map<QString, TIRecord> records()
    {
        std::map<QString, TIRecord> all;
        for (int64_t n = 1; n <= table->recordCount(); ++n) {
            if (table->moveToRecord(n))
                all[table->current().TIName] = table->current();
        }
        return all;
    }

    TIRecord record(const QString& name)
    {
        if (!table->locate(QStringLiteral("tiname"), name))
            return {};
        return table->current();
    }

    std::unique_ptr<TIList> table;

private:
    QTemporaryDir m_dir;
};
