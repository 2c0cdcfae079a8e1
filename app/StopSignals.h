#pragma once

// SIGINT and SIGTERM, while an object of this class lives, only note that
// they came: the run they are meant to stop ends after its current document,
// stores what it did and reports it. A second one ends the process at once.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first signal that came, 0 when none did.
    static int received();
    // 128 + the signal, as a shell reports a process a signal ended.
    static int exitStatus() { return 128 + received(); }
};
