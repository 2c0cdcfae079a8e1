#pragma once

#include "host/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <memory>

namespace paradox {

class Writeback;

// The bytes of one table file: an open file descriptor, or a buffer in memory
// (tests and fuzzing). Reads outside the known size fail instead of returning short data.
class Storage {
public:
    Storage();
    ~Storage();
    Storage(Storage&& other) noexcept;
    Storage& operator=(Storage&& other) noexcept;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    static Result<Storage> openFile(const QString& path, bool writable);
    static Storage fromBytes(QByteArray bytes);

    bool isOpen() const { return m_fd >= 0 || m_inMemory; }
    bool writable() const { return m_writable; }
    qint64 size() const { return m_size; }

    // Exactly len bytes at offset, or false when they are not all there.
    bool readAt(qint64 offset, char* out, qint64 len) const;
    Result<QByteArray> read(qint64 offset, qint64 len) const;

    // One pwrite; a process killed around it leaves either all of it or none.
    Status writeAt(qint64 offset, QByteArrayView data);
    // The parts one after another, in one pwritev: no buffer to join them in.
    Status writeAt(qint64 offset, std::initializer_list<QByteArrayView> parts);
    Status truncate(qint64 size);
    Status sync();
    // An exclusive advisory lock held until the descriptor is closed.
    bool tryLock();

private:
    void close();
    void startWriteback();

    int m_fd = -1;
    bool m_inMemory = false;
    bool m_writable = false;
    qint64 m_size = 0;
    qint64 m_writtenBack = 0; // the end of what was last given to writeback
    std::unique_ptr<Writeback> m_writeback; // started by the first long run of writes
    QByteArray m_bytes;
};

} // namespace paradox
