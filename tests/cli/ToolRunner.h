#pragma once

// Runs the built rastero tool as a user's shell would, with its standard streams in files.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace rastero {

inline std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// The tool's standard output and error go to files in `streams`; its input comes from a file.
inline ToolRun RunBuiltTool(const std::vector<std::string>& arguments, const TempFolder& streams,
                            const std::string& standardInput = "/dev/null") {
    std::string command = RASTERO_TOOL_LAUNCHER + ShellQuoted(RASTERO_TOOL_PATH);
    for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
    const std::string out = streams.File("stdout");
    const std::string err = streams.File("stderr");
    command += " >" + ShellQuoted(out) + " 2>" + ShellQuoted(err) + " <" + ShellQuoted(standardInput);
    const int raw = std::system(command.c_str());
    const Bytes outBytes = ReadFileBytes(out);
    const Bytes errBytes = ReadFileBytes(err);
    return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(outBytes.begin(), outBytes.end()),
                   std::string(errBytes.begin(), errBytes.end())};
}

}  // namespace rastero
