#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// Whole files, for fixtures made and compared by the tests.
inline QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline bool cutFile(const QString& path, qint64 size)
{
    return QFile::resize(path, size);
}

// Everything in a directory, hidden files too.
inline QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
