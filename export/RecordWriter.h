#pragma once

#include "table/TIRecord.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringEncoder>
#include <QStringView>

// Writes records to a device as they come, in one format, so that an export
// holds no more than one record and a buffer in memory. The calls come in the
// order: begin, contentsEntry for each record (only when wantsContents),
// endContents, write for each record, end, flush.
class RecordWriter {
public:
    explicit RecordWriter(QIODevice& device);
    virtual ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // True for a format that lists every record before the records (HTML
    // contents): it is shown the header fields of each record first.
    virtual bool wantsContents() const { return false; }
    virtual void begin() { }
    virtual void contentsEntry(const TIRecord& header) { Q_UNUSED(header); }
    virtual void endContents() { }
    virtual void write(const TIRecord& record) = 0;
    virtual void end() { }

    // Hands what is buffered to the device; false once the device has refused
    // a write, with its reason in errorString().
    [[nodiscard]] bool flush();
    bool failed() const { return m_failed; }
    QString errorString() const { return m_error; }

protected:
    // Text goes out as UTF-8; bytes as they are.
    void put(QStringView text);
    void put(QChar c) { put(QStringView(&c, 1)); }
    void putBytes(QByteArrayView bytes) { m_out.append(bytes); }
    // Called after each record: writes out a full buffer.
    void recordDone();

private:
    QIODevice& m_device;
    QByteArray m_out;
    QStringEncoder m_encoder { QStringEncoder::Utf8, QStringConverter::Flag::Stateless };
    bool m_failed = false;
    QString m_error;
};
