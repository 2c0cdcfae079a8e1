#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace paradox::testing {

// A disk that can lose power, in the spirit of SQLite's crash-test file layer.
// In front of the engine's file calls it keeps, for each file of one
// directory, what its last fsync made durable and every write since, and for
// the directory its names as of its last fsync and every change since. The
// files are written as usual meanwhile: the run goes on as on a real disk
// until the power goes.
class PowerCut {
public:
    // Watches dir from now: what is in it counts as on disk.
    explicit PowerCut(const QString& dir);
    ~PowerCut();
    PowerCut(const PowerCut&) = delete;
    PowerCut& operator=(const PowerCut&) = delete;

    // Changes so far: writes, truncations, syncs, creates, renames, removals.
    [[nodiscard]] int events() const;
    // The power goes at the k-th change (1-based): it and every later one
    // fail with EIO and reach nothing.
    void cutAt(int event);
    [[nodiscard]] bool isCut() const;
    // Changes made from another thread than this one's: the engine's
    // batches of kept writes on their way.
    [[nodiscard]] int threadChanges() const;
    // Whether the change the power went at was one of those.
    [[nodiscard]] bool cutOnThread() const;
    // The k-th change (1-based) fails with error and reaches nothing, as a
    // failing or full disk's would; the power stays on.
    void failAt(int event, int error);
    // Whether that change was made from another thread.
    [[nodiscard]] bool failOnThread() const;

    // Writes into the empty directory out what the disk may hold after the
    // cut: the names as of the directory's last sync with a random subset of
    // the later changes, in order; each file's durable bytes with a random
    // subset of its later writes and truncations, in random order, some torn
    // at 512-byte sectors.
    void restore(const QString& out, std::mt19937& random) const;

    class Backend;

private:
    std::unique_ptr<Backend> m_backend;
};

} // namespace paradox::testing
