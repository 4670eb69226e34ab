#pragma once

#include <string>
#include <vector>

namespace testing_support {

class TempDataFolder;

// What a run of the command-line host left behind.
struct ProcessResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the built `larkspur` with `args`; standard output and error go to files
// in `scratch` (so the host does not see a terminal) and are read back.
ProcessResult RunLarkspur(const TempDataFolder& scratch, std::vector<std::string> args);

// Runs `larkspur` with its standard output on a pseudo-terminal `columns`
// wide; `out` is what the terminal received.
ProcessResult RunLarkspurOnATerminal(const TempDataFolder& scratch, std::vector<std::string> args, int columns = 60);

} // namespace testing_support
