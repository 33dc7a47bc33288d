/*
 * Parses the command line and hands the parsed command to the function that runs that kind of
 * command, returning its exit status. Help and version text go to the out stream. A parse failure
 * prints usage text to the errors stream and returns UsageError.
 */
#include "cli/Tool.h"

#include "cli/Arguments.h"
#include "cli/BatchCommand.h"
#include "cli/HelpText.h"
#include "cli/InfoCommand.h"
#include "cli/PixelateCommand.h"
#include "cli/RescaleCommand.h"
#include "cli/ReviewCommand.h"
#include <rastero/Warnings.h>

namespace rastero::cli {

ExitStatus RunTool(const std::vector<std::string>& arguments, const ToolStreams& streams) {
    const ParseResult parsed = ParseArguments(arguments);
    if (!parsed.ok) {
        // The system's own warnings (an unknown rescale mode) speak only while warnings are on.
        const bool silenced = parsed.ownWords && !WarningsEnabled();
        // When silenced, an empty message is passed, so only the usage text for the topic is
        // shown.
        streams.errors << UsageErrorText(silenced ? std::string() : parsed.error, parsed.errorTopic,
                                         parsed.ownWords);
        return ExitStatus::UsageError;
    }
    const Command& command = parsed.command;
    size_t warnings = 0;
    switch (command.kind) {
    case CommandKind::Help:
        streams.out << HelpText(command.topic);
        return ExitStatus::Success;
    case CommandKind::Version:
        streams.out << VersionText();
        return ExitStatus::Success;
    case CommandKind::Pixelate:
        return PixelateCommand(command.pixelate, command.conduct, streams.errors, warnings);
    case CommandKind::PixelateBatch:
        // The batch also gets standard input and output and whether errors reach a terminal.
        return RunPixelateBatch(command.batch, command.conduct, streams.in, streams.out, streams.errors,
                                streams.errorsOnTerminal);
    case CommandKind::Rescale:
        return RescaleFile(command.rescale, command.conduct, streams.errors);
    case CommandKind::Info:
        return ShowInfo(command.info, streams.out, streams.errors);
    case CommandKind::Review:
        return ReviewReports(command.review, command.conduct, streams.in, streams.out, streams.errors);
    }
    // Reached only when the command's kind matches none of the cases above, which is then treated
    // as a usage error.
    return ExitStatus::UsageError;
}

}  // namespace rastero::cli
