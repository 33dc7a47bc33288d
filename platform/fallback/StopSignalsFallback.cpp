#include <atomic>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "platform/FileReplace.h"
#include "platform/StopSignals.h"

// Where signals cannot be waited for on a thread, a handler does the least it can: it records a
// request during a batch, and otherwise removes the temporary files and ends the process.

namespace rastero {

namespace {

std::atomic<bool> deferring{false};
std::atomic<int> deferredSignal{0};

extern "C" void OnStopRequest(int signal) {
    int none = 0;
    if (deferring.load() && deferredSignal.compare_exchange_strong(none, signal)) {
        std::signal(signal, OnStopRequest);
        return;
    }
    RemoveLeftoverTempFilesForGood();
    std::_Exit(128 + signal);
}

}  // namespace

void WatchStopSignals() {
    for (const int signal : {SIGINT, SIGTERM}) {
        if (std::signal(signal, OnStopRequest) == SIG_IGN) std::signal(signal, SIG_IGN);
    }
}

void IgnoreFileSizeLimitSignal() {}

// No pipe signal here: a write to a pipe without a reader only fails.
BrokenPipesTolerated::BrokenPipesTolerated() = default;
BrokenPipesTolerated::~BrokenPipesTolerated() = default;

// The handler cannot call back safely, so the batch learns of a request only between its files.
void DeferStopRequests(std::function<void(int signal)> onFirst) { deferring.store(static_cast<bool>(onFirst)); }

int DeferredStopSignal() { return deferredSignal.load(); }

void EndBySignal(int signal) {
    RemoveLeftoverTempFilesForGood();
    std::_Exit(128 + signal);
}

const char* StopSignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
    }
}

}  // namespace rastero
