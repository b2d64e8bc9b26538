#pragma once
// SIGINT and SIGTERM ask a batch run to stop before its next workbook, as the window's close box
// does: nothing is saved and the exit status is 1. A second signal ends the process at once.

namespace gatherly {

class StopOnSignals {
public:
    // Installs the handlers for the life of the object.
    StopOnSignals();
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    bool requested() const;
};

} // namespace gatherly
