#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "platform/StopSignals.h"
#include "platform/Terminal.h"
#include "cli/Tool.h"

namespace {

rastero::cli::ExitStatus Run(int argc, char** argv) {
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const rastero::cli::ToolStreams streams{std::cin, std::cout, std::cerr,
                                                rastero::IsTerminal(stderr)};
        return rastero::cli::RunTool(arguments, streams);
    } catch (const std::bad_alloc&) {
        std::cerr << "rastero: not enough memory\n";
        return rastero::cli::ExitStatus::LoadFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    rastero::WatchStopSignals();
    rastero::IgnoreFileSizeLimitSignal();
    const rastero::cli::ExitStatus status = Run(argc, argv);
    // A batch that was asked to stop has wound down and said what it finished; it ends as the
    // request would have ended it.
    if (const int signal = rastero::DeferredStopSignal()) rastero::EndBySignal(signal);
    return static_cast<int>(status);
}
