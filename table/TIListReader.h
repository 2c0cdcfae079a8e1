#pragma once

#include "host/Result.h"
#include "paradox/RecordRef.h"
#include "table/TIRecord.h"

#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TIListReaderImpl;

// Where a record lives in the table file, so that it can be read again
// without a scan while the files stay as they were. The engine's own layout:
// places pass from the index to the table without conversion.
using TIRecordPlace = paradox::RecordRef;

// TILIST.DB read without a lock, so that the form may hold it open meanwhile.
// Only a table of the TI list's structure is opened. The records are those
// the files held when it was opened; reading them is safe from several
// threads at once, but find() is not.
class TIListReader {
public:
    ~TIListReader();

    // TILIST.DB in dir, whatever the case of its name; fails with "no
    // TILIST.DB in DIR" when there is none.
    [[nodiscard]] static Result<QString> tableIn(const QString& dir);
    // A table whose structure differs is refused with the differences named.
    [[nodiscard]] static Result<std::unique_ptr<TIListReader>> open(const QString& dbPath);
    // The same, with the records where places says, as places() of the
    // unchanged files gave: no block is read.
    [[nodiscard]] static Result<std::unique_ptr<TIListReader>> openKnown(
        const QString& dbPath, std::vector<TIRecordPlace> places);
    // The memo file beside dbPath.
    static QString memoPathFor(const QString& dbPath);

    QString path() const;
    int64_t count() const;
    std::vector<TIRecordPlace> places() const;
    // Why only part of the table can be read; "" when it is whole.
    QString damage() const;
    // As the file says: its version byte and code page (none before level 4).
    int versionByte() const;
    std::optional<int> codePage() const;
    // The field names as the table spells them, table order.
    QStringList fieldNames() const;

    // The record at a 0-based position, memos included. A memo that cannot be
    // read keeps the text its record carries, and error says why; a field that
    // cannot be read at all is empty.
    TIRecord record(int64_t position, QString& error) const;
    // The fields before the memos; fails when one cannot be read.
    [[nodiscard]] Result<TIRecord> header(int64_t position) const;
    // One text field alone (memos from what their record carries); "" when it cannot be read.
    QString text(int64_t position, TIField field) const;
    // Position of the first record of that name; -1 when there is none, or
    // when the names cannot be read (the error says why).
    int64_t find(const QString& name, QString* error = nullptr) const;

    // Every record in table order. Memos are read only when withMemos
    // (otherwise they are empty). A record that cannot be read whole is
    // visited with what could be read and why not. position is 1-based.
    using RecordVisitor = std::function<bool(int64_t position, const TIRecord& record, const QString& error)>;
    [[nodiscard]] Status forEachRecord(bool withMemos, const RecordVisitor& visit) const;
    // The records' bytes, undecoded, valid during the call only: for
    // fingerprints and indexes without a string per value.
    using RawVisitor = std::function<bool(int64_t index, TIRecordPlace place, const char* record)>;
    [[nodiscard]] Status scanRaw(const RawVisitor& visit) const;
    int recordSize() const;
    // A field of the bytes scanRaw gives, up to its first NUL, valid while
    // they are: a list of a few columns decodes those alone.
    QByteArrayView rawField(const char* record, TIField field) const;
    // Such bytes of a text field as text.
    QString rawText(QByteArrayView bytes) const;
    // TIDate of those bytes; null when blank or not a date.
    QDate rawDate(const char* record) const;

private:
    friend class TIList;
    friend class TIListImpl;
    explicit TIListReader(std::unique_ptr<TIListReaderImpl> impl);
    std::unique_ptr<TIListReaderImpl> m_impl;
};
