#pragma once

#include "host/Result.h"
#include "table/TIRecord.h"
#include "table/TextColumn.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TIListImpl;

// The form's data model over TILIST.DB: a current record, edit mode, a pending
// new record, and the host's record operations on them. Opening reads the
// records' names and titles only; memos are read when a record becomes current.
class TIList {
public:
    static constexpr const char* fileName = "TILIST.DB";

    enum class Access {
        // Locks the table, creates it when missing, completes an unfinished append.
        ReadWrite,
        // For viewing: no lock, never creates, never repairs; nothing can be stored.
        ReadOnly,
    };

    ~TIList();

    // Opens TILIST.DB in dir. A table whose structure differs is refused with
    // the differences named, before anything is written.
    [[nodiscard]] static Result<std::unique_ptr<TIList>> open(const QString& dir, Access access = Access::ReadWrite);

    // TILIST.DB in dir, whatever the case of its name; "" when there is none.
    static QString existingFile(const QString& dir);
    // Why the table in dir can only be viewed ("TILIST.DB is read-only", "DIR
    // is not writable", "TILIST.MB is a symbolic link; it is not written");
    // "" when it can be written or does not exist. A ReadWrite open refuses
    // such a table with the same reason.
    static QString readOnlyReason(const QString& dir);

    QString path() const;
    int64_t recordCount() const;
    // Opened ReadOnly, or a table cut short (damage() says why).
    bool isReadOnly() const;
    // Why only part of the table can be read; "" when it is whole.
    QString damage() const;
    // What the first record stored had to mend first (what an interrupted
    // write left behind); "" when nothing.
    QString repairNote() const;
    // As the file says: its version byte and code page (none before level 4).
    int versionByte() const;
    std::optional<int> codePage() const;
    // The code page the table keeps its text in.
    int textCodePage() const;
    // The longest text, in bytes of that code page, that a memo field holds.
    static qint64 maxMemoBytes();

    // --- record operations ---

    // The record whose field equals value becomes current. Only "tiname" is
    // indexed; any other field name finds nothing.
    bool locate(const QString& fieldName, const QString& value);
    // Why the last locate could not look its value up (the table could not
    // be read): the value may be there all the same. "" when it could.
    QString locateError() const;
    // In edit mode: a new empty record becomes current, pending until unlockRecord.
    bool insertRecord();
    // Assignment to a bound field: sets that field of the pending record (edit
    // mode only; false otherwise). Alpha text longer than the field is cut.
    bool assign(TIField field, const QString& text);
    bool assign(TIField field, const QDate& date);
    // A memo field's text given as it will be stored, in textCodePage(), with
    // the number of characters that already became '?' on the way: the text
    // is stored as it is, and made into text only if someone reads the record.
    bool assignEncoded(TIField field, QByteArray text, qsizetype replaced);
    // For each field of the pending new record, the characters the table's
    // code page cannot hold, which are stored as '?'.
    std::array<qsizetype, TIFieldCount> replacedCharacters() const;
    // For each alpha field of the pending new record, whether its text was
    // longer than the field and is stored cut.
    std::array<bool, TIFieldCount> cutFields() const;
    // Stores a pending new record after the last one; releases any other.
    // False when the store failed (the record stays pending for canceledit).
    bool unlockRecord();
    // Drops a pending new record with all its fields.
    void canceledit();
    // 1-based, table order, as the title list counts.
    bool moveToRecord(int64_t n);
    bool home();
    void edit();
    // Leaves edit mode, storing a pending record first.
    bool endedit();
    // Reads a field of the current record ("TIList" is the only table name).
    bool dmGet(const QString& tableName, const QString& fieldName, QString& value);

    // --- views ---

    // 1-based position of the current record; 0 when there is none (empty
    // table) and recordCount() + 1 while a new record is pending.
    int64_t currentPosition() const;
    bool hasPendingRecord() const;
    // The pending new record's TIName, "" when there is none: its memos stay as given.
    const QString& pendingName() const;
    // The current record, memos included (read on first use). A record that
    // cannot be read whole keeps the fields that could be read; currentError() says why.
    const TIRecord& current();
    // Why the current record could not be read whole; "" when it could.
    QString currentError() const;
    // The fields before the memos of the stored record at a 0-based position,
    // without making it current.
    [[nodiscard]] Result<TIRecord> header(int64_t position) const;
    // TITitle of every stored record, table order.
    const TextColumn& titles() const;
    // TIName of every stored record, table order.
    const TextColumn& names() const;

    // --- the table object ---

    // Deletes every record; the structure stays. No current record afterwards.
    [[nodiscard]] Status empty();
    // Commits the records stored since the last commit: once it returns they
    // are on disk, and a power cut leaves all of them or none. A failure means
    // that what was stored may be lost. Closing the table commits too.
    [[nodiscard]] Status sync();
    // The message of the last failed operation.
    QString lastError() const;
    // Its kind: FileSizeLimit tells that every later record would fail the same way.
    ErrorKind lastErrorKind() const;

    // Every stored record in table order, without touching the current one.
    // Memos are read only when withMemos (otherwise they are empty). A record
    // that cannot be read whole is visited with what could be read and why not.
    using RecordVisitor = std::function<bool(int64_t position, const TIRecord& record, const QString& error)>;
    [[nodiscard]] Status forEachRecord(bool withMemos, const RecordVisitor& visit) const;

    // Called after the current record, its fields or the set of records changed.
    using Observer = std::function<void()>;
    int subscribe(Observer observer);
    void unsubscribe(int id);

private:
    explicit TIList(std::unique_ptr<TIListImpl> impl);
    std::unique_ptr<TIListImpl> m_impl;
};
