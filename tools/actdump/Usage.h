// The commands, their options and the usage text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace actdump {

struct CommandUsage {
    const char* name;
    const char* synopsis;
    const char* text;
    std::vector<std::string> options;  // the options it takes
};

const std::vector<CommandUsage>& Commands();
const CommandUsage* FindCommand(const std::string& name);
void PrintUsage(FILE* f, const CommandUsage* only);

// A usage error: what was wrong, then the usage, on stderr; exit code 2.
int UsageError(const std::string& what, const CommandUsage* command = nullptr);

}  // namespace actdump
