#pragma once

#include "host/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <map>
#include <memory>
#include <sys/uio.h>

namespace paradox {

class BatchWriter;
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

    // Opens an existing regular file without blocking on anything else (a FIFO,
    // a device); name is how messages call the file: "NAME is a directory",
    // "NAME is not a regular file", "NAME: cannot open: <the system's reason>".
    // A writable open refuses a symbolic link or a file with other hard links:
    // "NAME is a symbolic link; it is not written".
    [[nodiscard]] static Result<Storage> openFile(const QString& path, bool writable, const QString& name);
    // A new empty file, open for writing, that fd is (host/SafeWrite.h made it).
    [[nodiscard]] static Storage adopt(int fd);
    [[nodiscard]] static Storage fromBytes(QByteArray bytes);

    bool isOpen() const { return m_fd >= 0 || m_inMemory; }
    bool writable() const { return m_writable; }
    qint64 size() const { return m_size; }

    // Exactly len bytes at offset, or false when they are not all there.
    [[nodiscard]] bool readAt(qint64 offset, char* out, qint64 len) const;
    // The same; error is then the system's error, 0 when the file ends first.
    [[nodiscard]] bool readAt(qint64 offset, char* out, qint64 len, int& error) const;
    [[nodiscard]] Result<QByteArray> read(qint64 offset, qint64 len) const;

    // One pwrite; a process killed around it leaves either all of it or none.
    [[nodiscard]] Status writeAt(qint64 offset, QByteArrayView data);
    // The parts one after another, in one pwritev: no buffer to join them in.
    // What writeLater() keeps is written first.
    [[nodiscard]] Status writeAt(qint64 offset, std::initializer_list<QByteArrayView> parts);
    // Kept in memory until flush(), sync() or a write made at once, so that
    // the writes of many records reach the file in a few pwritev; reads see
    // them meanwhile. Fails only when the bytes kept before could not be
    // written to make room.
    [[nodiscard]] Status writeLater(qint64 offset, std::initializer_list<QByteArrayView> parts);
    [[nodiscard]] Status writeLater(qint64 offset, QByteArrayView data) { return writeLater(offset, { data }); }
    // Writes what writeLater() kept, each run of adjacent bytes in one
    // pwritev. What fails stays kept, for the next flush.
    [[nodiscard]] Status flush();
    [[nodiscard]] Status truncate(qint64 size);
    [[nodiscard]] Status sync();
    // An exclusive advisory lock held until the descriptor is closed.
    [[nodiscard]] bool tryLock();
    // Whether another descriptor holds that lock now: a writer is at work.
    [[nodiscard]] bool lockedElsewhere() const;

    // Puts the file at from under the name to, never replacing anything there.
    [[nodiscard]] static Status placeNew(const QString& from, const QString& to);
    // Removes a file this process made; what fails is left.
    static void remove(const QString& path);
    // Makes the renames in a directory durable.
    [[nodiscard]] static Status syncDirectory(const QString& dir);

private:
    void close();
    void startWriteback();
    void keep(qint64 offset, QByteArrayView data);
    void placeKept(qint64 offset, QByteArrayView data);
    [[nodiscard]] bool readKept(qint64 offset, char* out, qint64 len, int& error) const;
    // From the file itself, whatever is kept: false at its end or on an error.
    [[nodiscard]] bool readFile(qint64 offset, char* out, qint64 len, int& error) const;
    [[nodiscard]] Status writeVector(qint64 offset, iovec* iov, int count);
    [[nodiscard]] Status writeFailure(int error);
    // Hands what is kept to the batch writer, once the batch before is written.
    [[nodiscard]] Status handOff();
    // Waits for the batch on its way: false when it failed, and is kept again.
    bool settle();

    int m_fd = -1;
    bool m_inMemory = false;
    bool m_writable = false;
    qint64 m_size = 0; // with what is kept in memory
    qint64 m_diskSize = 0; // what the file itself holds
    std::map<qint64, QByteArray> m_kept; // written later, by offset; never overlapping
    qint64 m_keptBytes = 0;
    qint64 m_writtenBack = 0; // the end of what was last given to writeback
    std::unique_ptr<BatchWriter> m_writer; // made by the first batch of kept writes
    qint64 m_batchEnd = 0; // the end of the batch m_writer was given last
    std::unique_ptr<Writeback> m_writeback; // started by the first long run of writes
    QByteArray m_bytes;
};

} // namespace paradox
