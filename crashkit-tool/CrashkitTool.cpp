// Exposes the crash library's platform-free routines on the command line, for tests that
// compare them with independent implementations.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "crashkit-tool/ToolCommands.h"
#include "crashkit-tool/ToolPlatform.h"

namespace {

// Lists every command with its argument text on stderr and returns 2, the code for bad arguments.
int Usage()
{
    std::fprintf(stderr, "usage: crashkit-tool COMMAND ARGUMENTS\n");
    for (const TToolCommand& command : ToolCommands())
        std::fprintf(stderr, "  %s %s\n", command.name, command.usage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::vector<std::string> arguments = ToolArguments(argc, argv);
        if (arguments.empty())
            return Usage();
        // Binary mode is set only once a command may run, and before any command touches stdin or
        // stdout.
        UseBinaryStdio();
        for (const TToolCommand& command : ToolCommands()) {
            if (arguments.front() == command.name)
                return command.run({arguments.begin() + 1, arguments.end()});
        }
        // An unknown command name also ends in usage.
        return Usage();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "crashkit-tool: %s\n", error.what());
        return 1;
    }
}
