#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace search {

// What a table's files look like from outside, without reading a record: the
// .DB's and .MB's device, inode, size, and change and modification times to
// the nanosecond, and the .DB's fixed header (record count, block chain ends,
// change counters, time of the last write).
//
// Equal identities are taken as an unchanged table. The inode change time
// cannot be set back by a program, so every write through the file system
// changes it even when the writer restores the size, the mtime and the
// header; only a writer that sets the clock back, or one writing to the disk
// beneath the file system, could keep all of it equal.
struct FileIdentity {
    std::int64_t device = 0, inode = 0, size = -1, mtimeNs = 0, ctimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct TableIdentity {
    FileIdentity db;
    FileIdentity mb;
    QByteArray header;
    bool operator==(const TableIdentity&) const = default;

    bool valid() const { return db.size >= 0 && !header.isEmpty(); }
    // The header's record count; -1 when the header is too short to say.
    std::int64_t records() const;
    // The same files, grown or as they were: what appends leave.
    bool mayHaveGrownFrom(const TableIdentity& before) const;

    QByteArray toBlob() const;
    static TableIdentity fromBlob(const QByteArray& blob);
};

// Read now; invalid when the .DB cannot be looked at.
TableIdentity identify(const QString& dbPath, const QString& mbPath);

} // namespace search
