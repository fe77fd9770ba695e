#pragma once
// The subcommands of the program for scripts and operators: check, submit, send and status.
// They never start the agent and never take its locks; they read what it reads and place
// files where it looks.

#include <iosfwd>
#include <string>
#include <vector>

namespace zendpost {

// The first argument names a subcommand.
bool IsSubcommand(const char* word);

// Runs the subcommand in args[0] with the rest as its arguments; the exit status. Usage
// errors print the usage to `err` and give 2.
int RunSubcommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

// The subcommands' part of the program's usage.
void PrintSubcommandUsage(std::ostream& out);

} // namespace zendpost
