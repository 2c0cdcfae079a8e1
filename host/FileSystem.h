#pragma once

#include <QString>
#include <QStringList>

// A file search by a DOS wildcard pattern, taken as one snapshot at findfirst.
//
// The pattern's last part after the last "/" or "\" is the wildcard (* and ?,
// case-insensitive; "*.*" is every file); the rest is the directory, relative to the working
// directory unless absolute, "~" standing for the home directory. A pattern
// that names a directory searches all its files. Matches are regular files, in
// case-insensitive name order.
class FileSystem {
public:
    explicit FileSystem(QString workingDirectory = {});
    void setWorkingDirectory(const QString& dir) { m_workingDirectory = dir; }

    bool findfirst(const QString& pattern);
    // The next match of the snapshot that findfirst took.
    bool findnext();
    // Absolute path of the current match.
    QString fullname() const;
    // Matches of the snapshot (for progress displays).
    qsizetype matchCount() const { return m_matches.size(); }

private:
    QString m_workingDirectory;
    QStringList m_matches;
    qsizetype m_current = -1;
};
