// ReadCommandLine: the options and the operands of the command line.
#include "options.h"

#include <string_view>

namespace wordweld {
namespace {

// ReadShortOptions takes the letters of a run of short options; false when one
// is none of the tool's.
bool ReadShortOptions(std::string_view letters, CommandLine& command) {
  for (char letter : letters) {
    if (letter != 'q') return false;
    command.quiet = true;
  }
  return true;
}

// ReadOption takes one option; false when it is none of the tool's.
bool ReadOption(std::string_view option, CommandLine& command) {
  if (option == "--quiet") {
    command.quiet = true;
  } else if (option == "--lf") {
    command.lf = true;
  } else if (option == "--help") {
    command.request = Request::Help;
  } else if (option == "--version") {
    command.request = Request::Version;
  } else if (option.starts_with("--") || !ReadShortOptions(option.substr(1), command)) {
    return false;
  }
  return true;
}

void AddOperand(const char* operand, CommandLine& command) {
  if (command.operand_count < CommandLine::KeptOperands)
    command.operands[command.operand_count] = operand;
  ++command.operand_count;
}

}  // namespace

CommandLine ReadCommandLine(std::span<const char* const> arguments) {
  CommandLine command;
  bool options_ended = false;
  for (const char* argument : arguments) {
    const std::string_view text(argument);
    if (options_ended || text.size() < 2 || text[0] != '-') {
      AddOperand(argument, command);
    } else if (text == "--") {
      options_ended = true;
    } else if (!ReadOption(text, command)) {
      command.request = Request::Refused;
      command.refused = argument;
      return command;
    } else if (command.request != Request::Merge) {
      return command;
    }
  }
  return command;
}

}  // namespace wordweld
