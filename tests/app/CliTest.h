/*
 * Gives command-line tests a fixture with a fresh temporary directory and a way to run Cli on
 * string streams, so that a test can read back status, stdout and stderr. SetUp() fills docs
 * before each test, and inDir() points a command at that directory.
 */
#pragma once

#include "app/Cli.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

// What the command-line tests share: a run of `tilist` in this process, and a
// directory of two TI documents and a file that is none.

struct CliRun {
    int status;
    QString out;
    QString err;
};

// The program name is put first, as in argv. input is copied because QTextStream needs a string it
// may change.
inline CliRun tilist(const QStringList& args, const QString& input = {})
{
    QString out, err, in = input;
    QTextStream o(&out), e(&err), i(&in);
    Cli cli(o, e, i);
    const int status = cli.run(QStringList { QStringLiteral("tilist") } + args);
    o.flush();
    e.flush();
    return { status, out, err };
}

// ASSERT_TRUE leaves only this function, so the caller goes on after a failed open.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file and an empty one both give empty bytes.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray document(const QByteArray& number, const QByteArray& title)
{
    return "PRODUCT : Widget Server                  NUMBER : " + number
        + "\r\nVERSION : 4.5\r\nOS : All\r\nDATE : July 20, 1995              PAGE : 1/1\r\nTITLE : " + title
        + "\r\n\r\nThe body of the document.\r\nIt has two lines.\r\n";
}

class CliTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    void SetUp() override
    {
        QDir(dir.path()).mkdir(QStringLiteral("docs"));
        writeFile(path("docs/ti1001.asc"), document("1001", "Installing the server"));
        writeFile(path("docs/ti1002.asc"), document("1002", "Tuning the cache"));
        writeFile(path("docs/ti1003.asc"), "not a TI document\r\n");
    }
};

// -C has to stand before the command.
inline QStringList inDir(const QString& dir, const QStringList& args)
{
    return QStringList { QStringLiteral("-C"), dir } + args;
}
