#pragma once

#include "paradox/internal/FieldCodec.h"
#include "paradox/internal/Storage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace paradox {

// The .MB file beside a table: 4 KB blocks after a header block. A memo lives
// in a block of its own run (type 2) or in a slot of a block shared by small
// memos (type 3: 64 five-byte slot entries, then the data in 16-byte chunks).
class MemoFile {
public:
    static constexpr int kBlockSize = 4096;

    MemoFile() = default;
    MemoFile(Storage storage, QString name);

    static QByteArray headerBlock();
    const QString& name() const { return m_name; }
    bool isOpen() const { return m_file.isOpen(); }

    // The bytes a record's pointer names, checked against the file.
    Result<QByteArray> read(const codec::MemoPointer& p) const;
    // Stores bytes longer than the record's leader; returns the pointer for the record.
    Result<codec::MemoPointer> write(QByteArrayView data);
    // Drops every memo, keeping the header block.
    Status reset();
    Status sync() { return m_file.sync(); }

private:
    QString bad(const QString& what) const;
    Result<codec::MemoPointer> writeSingle(QByteArrayView data);
    Result<codec::MemoPointer> writeShared(QByteArrayView data);
    qint64 endOfBlocks() const;
    void findSharedBlock();

    Storage m_file;
    QString m_name;
    // The shared block that small memos go to, kept between appends.
    qint64 m_shared = -1;
    int m_sharedUsed = 0; // bytes from the block start that are taken
    QByteArray m_sharedSlots; // 64 entries of 5 bytes
    bool m_sharedLooked = false;
};

} // namespace paradox
