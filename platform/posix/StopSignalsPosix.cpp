/*
 * Turns SIGINT, SIGTERM and SIGHUP into requests handled on a watcher thread instead of in
 * asynchronous handlers. WatchStopSignals blocks them and starts the thread, which takes them with
 * sigwait. DeferStopRequests installs a callback that the first request runs instead of ending the
 * process, and DeferredStopSignal reports which signal that was. A later request, or a first one
 * with no callback, goes to EndBySignal, which removes leftover temporary files and ends the
 * process by the signal itself.
 */
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/FileReplace.h"
#include "platform/StopSignals.h"

namespace rastero {

namespace {

const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Process-wide by nature, like the signals themselves; only the tool's main program uses them.
sigset_t watched;
std::mutex deferLock;
std::function<void(int)> onFirstRequest;
std::atomic<int> deferredSignal{0};

void* WaitForRequests(void*) {
    for (;;) {
        int signal = 0;
        if (sigwait(&watched, &signal) != 0) continue;
        const std::lock_guard<std::mutex> guard(deferLock);
        int none = 0;
        // The first request made while a callback is set is stored and handed to it; a second one
        // fails the exchange and ends the process. The lock keeps DeferStopRequests from swapping
        // the callback meanwhile.
        if (!onFirstRequest || !deferredSignal.compare_exchange_strong(none, signal)) EndBySignal(signal);
        onFirstRequest(signal);
    }
}

}  // namespace

void WatchStopSignals() {
    sigemptyset(&watched);
    for (const int signal : stopSignals) {
        struct sigaction current;
        // A signal ignored at start, as under nohup, stays ignored and is not watched.
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&watched, signal);
    }
    // Threads created from here on inherit this mask, so the watcher's sigwait is what takes these
    // signals.
    if (pthread_sigmask(SIG_BLOCK, &watched, nullptr) != 0) return;
    pthread_attr_t attributes;
    pthread_t watcher;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        started = pthread_create(&watcher, &attributes, WaitForRequests, nullptr) == 0;
        pthread_attr_destroy(&attributes);
    }
    // Without a watcher the signals must reach the process as they would have.
    if (!started) pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
}

void IgnoreFileSizeLimitSignal() { signal(SIGXFSZ, SIG_IGN); }

BrokenPipesTolerated::BrokenPipesTolerated() {
    previous = signal(SIGPIPE, SIG_IGN);
    changed = previous != SIG_ERR;
}

BrokenPipesTolerated::~BrokenPipesTolerated() {
    if (changed) signal(SIGPIPE, previous);
}

void DeferStopRequests(std::function<void(int signal)> onFirst) {
    const std::lock_guard<std::mutex> guard(deferLock);
    onFirstRequest = std::move(onFirst);
}

int DeferredStopSignal() { return deferredSignal.load(); }

void EndBySignal(int signal) {
    RemoveLeftoverTempFilesForGood();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // The default action, so the process dies of the signal and its parent sees that.
    sigaction(signal, &fallback, nullptr);
    // Sent to this thread and unblocked in it alone, so it is this thread that takes it.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    // Reached only if the signal did not end the process. 128 plus the number, 143 for SIGTERM's
    // 15, is how shells report a death by a signal.
    _exit(128 + signal);
}

const char* StopSignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

}  // namespace rastero
