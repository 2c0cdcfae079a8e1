#pragma once

#include <cerrno>
#include <cstdint>

// Test builds only (the paradox_testing library, in front of the engine's file
// seam): makes the engine's file writes and reads fail as a full or failing
// disk would, so that every path can be driven into its failure. Applies to
// every table file the process uses through the engine, open or opened later.
namespace paradox::testing {

struct Faults {
    // The k-th change from now fails (1-based; 0: none). Changes are writes,
    // truncations, and the renames that put a new table in place.
    int failChange = 0;
    // The disk fills after this many more bytes (-1: never): the write that
    // crosses the limit stores its first bytes, then fails. Only bytes past the
    // end of a file take room; writes over a file's own bytes go on working.
    std::int64_t failAfterBytes = -1;
    // The k-th sync from now fails (1-based; 0: none).
    int failSync = 0;
    // The k-th read of a table file from now fails (1-based; 0: none), as a
    // failing disk's would.
    int failRead = 0;
    // The system error the failures report.
    int error = ENOSPC;
};

// Replaces the faults in force and restarts the counts.
void setFaults(const Faults& faults);
void clearFaults();
// Takes the fault layer out: the system's calls are made directly, as the
// shipped program makes them (and kept writes go out from a thread of their own).
void removeFaults();
// Changes tried since the last setFaults or clearFaults, failed ones included.
[[nodiscard]] int changesSeen();

// While no table is open: kept writes go out from their own thread once this
// many bytes are kept (0: the usual megabyte), so that a few records cross
// several batches.
void setBatchBytes(std::int64_t bytes);

// Faults in force for one scope.
class ScopedFaults {
public:
    explicit ScopedFaults(const Faults& faults) { setFaults(faults); }
    ~ScopedFaults() { clearFaults(); }
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;
};

} // namespace paradox::testing
