#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/ReplayedInput.h"

namespace rastero {

namespace {

constexpr size_t PassageBlock = 64 * 1024;

bool OpenPipe(int (&ends)[2]) {
    if (pipe(ends) != 0) return false;
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return true;
}

void CloseIfOpen(int& descriptor) {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
}

bool WriteAll(int descriptor, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t written = write(descriptor, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

// The pipe the input is passed into, the thread that passes it, and a pipe that tells the thread
// to stop while it waits for the input.
struct ReplayedInput::Passage {
    int pipeEnds[2] = {-1, -1};
    int stopEnds[2] = {-1, -1};
    std::string name;
    std::thread thread;

    ~Passage() {
        // Once no one can read the pipe, a write to it fails, so the thread ends wherever it is.
        CloseIfOpen(pipeEnds[0]);
        if (stopEnds[1] >= 0) {
            const uint8_t stop = 1;
            WriteAll(stopEnds[1], &stop, 1);
        }
        if (thread.joinable()) thread.join();
        CloseIfOpen(pipeEnds[1]);
        CloseIfOpen(stopEnds[0]);
        CloseIfOpen(stopEnds[1]);
    }
};

namespace {

void PassOn(int input, const uint8_t* head, size_t headLength, int output, int stop) {
    // A reader that stops early is the normal end here, not a reason to die.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    static_assert(PassageBlock > ReplayedInput::MaxHeadLength, "the head fits the buffer");
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[PassageBlock]);
    if (block && WriteAll(output, head, headLength)) {
        for (;;) {
            pollfd waits[2] = {{input, POLLIN, 0}, {stop, POLLIN, 0}};
            if (poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (waits[1].revents != 0) break;
            const ssize_t got = read(input, block.get(), PassageBlock);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || !WriteAll(output, block.get(), static_cast<size_t>(got))) break;
        }
    }
    // The reader sees the end of the input.
    close(output);
}

}  // namespace

bool ReplayedInput::Supported() { return true; }

ReplayedInput::ReplayedInput() = default;

ReplayedInput::~ReplayedInput() {
    passage.reset();
    CloseIfOpen(input);
}

bool ReplayedInput::Open(const char* path, size_t wanted) {
    input = open(path, O_RDONLY | O_CLOEXEC);
    if (input < 0) return false;
    ReadHead(wanted);
    return true;
}

bool ReplayedInput::OpenStandardInput(size_t wanted) {
    // A copy of the descriptor, so that closing this input leaves the process's standard input be.
    input = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (input < 0) return false;
    ReadHead(wanted);
    return true;
}

void ReplayedInput::ReadHead(size_t wanted) {
    if (wanted > MaxHeadLength) wanted = MaxHeadLength;
    while (headLength < wanted) {
        const ssize_t got = read(input, head + headLength, wanted - headLength);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        headLength += static_cast<size_t>(got);
    }
}

const char* ReplayedInput::Replay() {
    if (input < 0 || passage) return nullptr;
    try {
        auto made = std::make_unique<Passage>();
        if (!OpenPipe(made->pipeEnds) || !OpenPipe(made->stopEnds)) return nullptr;
        made->name = "/dev/fd/" + std::to_string(made->pipeEnds[0]);
        if (access(made->name.c_str(), R_OK) != 0) return nullptr;
        // The thread owns the writing end from now on.
        const int output = made->pipeEnds[1];
        made->pipeEnds[1] = -1;
        try {
            made->thread = std::thread(PassOn, input, head, headLength, output, made->stopEnds[0]);
        } catch (const std::system_error&) {
            close(output);
            return nullptr;
        }
        passage = std::move(made);
        return passage->name.c_str();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace rastero
