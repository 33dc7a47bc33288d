#pragma once

#include <functional>

// The requests to stop that a person or the system sends the tool: an interrupt (Ctrl-C), a
// termination request and a hang-up. Whatever the tool is doing when one comes, the temporary files
// the process made are removed before it ends, and it ends the way the signal would have ended it,
// so a shell or a scheduler sees the usual status.

namespace rastero {

// Watches for the requests on a thread of its own. Call it first thing in main, before any other
// thread starts: the requests are blocked in every thread started afterwards, so none of them is
// ever interrupted halfway through a write. A request that the process was started ignoring (a
// background job of a script, nohup) stays ignored.
void WatchStopSignals();

// A write past the file size limit (ulimit -f) fails with EFBIG rather than killing the process,
// so the tool can say which file hit the limit and clean up.
void IgnoreFileSizeLimitSignal();

// While one lives, a write to a pipe whose reader has gone fails (EPIPE) rather than ending the
// process: a batch's report or messages may go to a reader that stops early, and its files must
// still be finished. Such writes end the process again, if they did before, once it goes.
class BrokenPipesTolerated {
public:
    BrokenPipesTolerated();
    ~BrokenPipesTolerated();
    BrokenPipesTolerated(const BrokenPipesTolerated&) = delete;
    BrokenPipesTolerated& operator=(const BrokenPipesTolerated&) = delete;

private:
    void (*previous)(int) = nullptr;
    bool changed = false;
};

// While a batch runs, a first request does not end the process: it is recorded, `onFirst` is
// called with it on the watching thread, and the batch winds down; a second request ends the
// process at once. An empty `onFirst` ends this mode; it returns only once no call of the earlier
// `onFirst` is under way, so what that refers to may then go.
void DeferStopRequests(std::function<void(int signal)> onFirst);

// The signal of the request recorded while a batch ran, or 0.
int DeferredStopSignal();

// Removes the temporary files the process made and ends it as `signal` would have.
[[noreturn]] void EndBySignal(int signal);

// "SIGINT", "SIGTERM" or "SIGHUP" for the requests, "a signal" for any other.
const char* StopSignalName(int signal);

}  // namespace rastero
