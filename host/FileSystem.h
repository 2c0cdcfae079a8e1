#pragma once

#include <QString>
#include <QStringList>

#include <memory>

struct DirectoryListings;

// A file search by a DOS wildcard pattern, taken as one snapshot at findfirst.
//
// The pattern's last part after the last "/" or "\" is the wildcard (* and ?,
// case-insensitive; "*.*" is every file); the rest is the directory, relative to the working
// directory unless absolute, "~" standing for the home directory. A pattern
// that names a directory searches all its files. A last part without
// wildcards that names a file is that file, found without reading the
// directory. Matches are regular files, in case-insensitive name order with
// numbers compared as numbers (ti2.asc before ti10.asc), the same on every
// run. Names keep bytes that are not UTF-8 (host/FileName.h).
class FileSystem {
public:
    explicit FileSystem(QString workingDirectory = {});
    void setWorkingDirectory(const QString& dir) { m_workingDirectory = dir; }

    bool findfirst(const QString& pattern);
    // The same for the file or directory at path, its name taken as it is
    // (a file dropped on the form): no wildcards, no "~", "\\" a character
    // like any other. A directory is all its files.
    bool findPath(const QString& path);
    // Why the last findfirst found nothing when it was not for want of
    // matches ("cannot read DIR: Input/output error", "PATTERN: the path is
    // too long", "PATH: is not a regular file"); "" otherwise.
    const QString& error() const { return m_error; }
    // The next match of the snapshot that findfirst took.
    bool findnext();
    // Absolute path of the current match.
    QString fullname() const;
    // Matches of the snapshot (for progress displays).
    qsizetype matchCount() const { return m_matches.size(); }
    // The full names of the snapshot, in the order findnext walks them.
    const QStringList& matches() const { return m_matches; }

    // Files no search matches, such as the table's own; compared as the same
    // file, whatever the path that reaches it. Files missing now are not excluded.
    void setExcluded(const QStringList& paths);
    // While on, each directory is read once and its listing serves every later
    // search, in this object and its copies: a list of names given one by one
    // reads their directory once. Off forgets the listings.
    void keepListings(bool keep);
    // Directories read so far by this object and its copies.
    qint64 directoryScans() const;

    // Why dir is no directory to work in ("DIR is not a directory", "DIR:
    // the path is too long", "cannot read DIR: Input/output error"); "" when it is one.
    static QString notADirectory(const QString& dir);

private:
    QString m_workingDirectory;
    QStringList m_matches;
    QString m_error;
    qsizetype m_current = -1;
    std::shared_ptr<DirectoryListings> m_listings;
};
