#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// The parsed command line: a command, its positional arguments and its
// "--name value" / "--flag" options.
struct CommandLine
{
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;

    bool Has(const std::string& name) const { return options.contains(name); }
    std::optional<std::string> Option(const std::string& name) const;
};

// Parses argv. `flags` names the options that take no value. Throws
// std::invalid_argument with a message for the user on a malformed line.
CommandLine ParseCommandLine(int argc, char** argv, const std::vector<std::string>& flags);
