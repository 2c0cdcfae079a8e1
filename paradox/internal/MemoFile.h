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

    [[nodiscard]] static QByteArray headerBlock();
    // Refuses a file whose header block is not a memo file's, before anything
    // is read from or written to it.
    [[nodiscard]] Status checkHeader() const;
    const QString& name() const { return m_name; }
    bool isOpen() const { return m_file.isOpen(); }
    qint64 size() const { return m_file.size(); }

    // The bytes a record's pointer names, checked against the file.
    [[nodiscard]] Result<QByteArray> read(const codec::MemoPointer& p) const;
    // Takes note of a stored record's memo, from its pointer alone, so that no
    // write goes over it; false when the memo runs past the end of the file.
    [[nodiscard]] bool noteReference(const codec::MemoPointer& p);
    // Stores bytes longer than the record's leader; returns the pointer for the record.
    [[nodiscard]] Result<codec::MemoPointer> write(QByteArrayView data);
    // Small memos gather in the shared block in memory; this writes it out
    // (one write): part of a commit, before the sync, and when a new shared
    // block is begun.
    [[nodiscard]] Status flush();
    // Drops every memo, keeping the header block.
    [[nodiscard]] Status reset();
    [[nodiscard]] Status sync() { return m_file.sync(); }

private:
    QString bad(const QString& what) const;
    [[nodiscard]] Result<codec::MemoPointer> writeSingle(QByteArrayView data);
    [[nodiscard]] Result<codec::MemoPointer> writeShared(QByteArrayView data);
    [[nodiscard]] Result<QByteArray> readShared(
        const char* image, qint64 block, int slot, const codec::MemoPointer& p) const;
    qint64 endOfBlocks() const;
    void findSharedBlock();

    Storage m_file;
    QString m_name;
    qint64 m_referencedEnd = 0; // the end of the last byte a noted record refers to
    bool m_lastBlockInLongMemo = false; // the file's last block belongs to a memo of its own
    // The shared block that small memos go to, kept between appends.
    qint64 m_shared = -1;
    int m_sharedUsed = 0; // bytes from the block start that are taken
    QByteArray m_sharedBlock; // the whole block, as it is or will be on disk
    bool m_sharedLooked = false;
    bool m_sharedOnDisk = false; // some of it was written: the rest may be written alone
    bool m_sharedDirty = false; // m_sharedBlock holds memos not yet written
    qint64 m_reservedEnd = 0; // the end of the shared block while it is in memory only
};

} // namespace paradox
