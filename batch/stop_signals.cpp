#include "batch/stop_signals.h"

#include <csignal>

namespace gatherly {

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

using Handler = void (*)(int);
Handler g_previousInt = SIG_DFL;
Handler g_previousTerm = SIG_DFL;

extern "C" void onStopSignal(int signal)
{
    g_stopRequested = 1;
    // The next one is not asked twice.
    std::signal(signal, SIG_DFL);
}

} // namespace

StopOnSignals::StopOnSignals()
{
    g_stopRequested = 0;
    g_previousInt = std::signal(SIGINT, onStopSignal);
    g_previousTerm = std::signal(SIGTERM, onStopSignal);
}

StopOnSignals::~StopOnSignals()
{
    std::signal(SIGINT, g_previousInt == SIG_ERR ? SIG_DFL : g_previousInt);
    std::signal(SIGTERM, g_previousTerm == SIG_ERR ? SIG_DFL : g_previousTerm);
}

bool StopOnSignals::requested() const
{
    return g_stopRequested != 0;
}

} // namespace gatherly
