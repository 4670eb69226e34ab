/*
 * Splits argv into a command, plain words and options. A word starting with "--" names an option:
 * a listed flag takes no value, and any other option takes the next word. The first plain word
 * becomes the command.
 */
#include "CommandLine.h"

#include <algorithm>
#include <stdexcept>

std::optional<std::string> CommandLine::Option(const std::string& name) const
{
    auto found = options.find(name);
    if (found == options.end())
        return std::nullopt;
    return found->second;
}

CommandLine ParseCommandLine(int argc, char** argv, const std::vector<std::string>& flags)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // A bare "--" is handled as a plain word, and a repeated option keeps its last value.
        if (word.starts_with("--") && word.size() > 2) {
            std::string name = word.substr(2);
            if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
                line.options[name] = "";
                continue;
            }
            if (i + 1 >= argc)
                throw std::invalid_argument("option --" + name + " needs a value");
            line.options[name] = argv[++i];
        } else if (line.command.empty()) {
            line.command = word;
        } else {
            line.positional.push_back(word);
        }
    }
    return line;
}
