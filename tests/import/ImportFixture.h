#pragma once

#include "import/ImportCommand.h"
#include "tests/import/ScriptedUi.h"
#include "import/TIImport.h"
#include "table/TIList.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << "{ \"" << l.join(QStringLiteral("\", \"")).toStdString() << "\" }";
}

// A working directory with an empty TILIST.DB and a scripted UI.
class ImportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        auto opened = TIList::open(m_dir.path());
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        m_table = std::move(*opened);
    }

    QString dir() const { return m_dir.path(); }
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // Writes bytes as they stand.
    QString writeRaw(const QString& name, const QByteArray& bytes) const
    {
        const QString p = path(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return p;
    }
    // Writes a document, each "\n" becoming CR/LF.
    QString writeDoc(const QString& name, QByteArray text) const { return writeRaw(name, text.replace("\n", "\r\n")); }

    QStringList titles() const
    {
        QStringList list;
        for (qsizetype i = 0; i < m_table->titles().size(); ++i)
            list.append(m_table->titles().at(i));
        return list;
    }

    // The stored record of that name; an empty TIName when there is none.
    TIRecord record(const QString& name)
    {
        if (!m_table->locate(QStringLiteral("tiname"), name))
            return {};
        return m_table->current();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TIList> m_table;
    ScriptedUi m_ui;
};

// A disk on which the files whose path holds part fail to read (EIO) from
// byte after on; the others read as they are. Where a read is in the file
// says how far it got, so that it serves the reading thread and the import's alike.
inline ReadFunction failingDisk(const QString& part, qint64 after)
{
    return [part = QFile::encodeName(part), after](int fd, char* buffer, size_t count) -> ssize_t {
        char target[4096];
        const ssize_t n
            = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target);
        if (n <= 0 || !QByteArrayView(target, n).contains(part))
            return ::read(fd, buffer, count);
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= after) {
            errno = EIO;
            return -1;
        }
        return ::read(fd, buffer, std::min<size_t>(count, size_t(after - at)));
    };
}

// The standard header; documents append their optional part and body.
#define TI_HEADER                                                                                                      \
    "PRODUCT : DataDesk for Windows        NUMBER : 1234\n"                                                            \
    "VERSION : 4.5\n"                                                                                                  \
    "OS : Windows\n"                                                                                                   \
    "DATE : July 20, 1995               PAGE : 1/5\n"                                                                  \
    "TITLE : Printing Reports\n"                                                                                       \
    "\n"
