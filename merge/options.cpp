// ReadCommandLine: the options and the operands of the command line.
#include "options.h"

#include <string_view>

namespace wordweld {
namespace {

constexpr std::string_view Longest = "--longest";

// ReadShortOptions takes the letters of a run of short options; false when one
// is none of the tool's. The first answer asked for stands.
bool ReadShortOptions(std::string_view letters, CommandLine& command) {
  for (char letter : letters) {
    if (letter == 'q') {
      command.quiet = true;
    } else if (letter == 'h' || letter == 'V') {
      if (command.request == Request::Merge)
        command.request = letter == 'h' ? Request::Help : Request::Version;
    } else {
      return false;
    }
  }
  return true;
}

// ReadOption takes one option that has no value; false when it is none of the
// tool's.
bool ReadOption(std::string_view option, CommandLine& command) {
  if (option == "--quiet") {
    command.quiet = true;
  } else if (option == "--lf") {
    command.lf = true;
  } else if (option == "--keep-case") {
    command.new_words.keep_case = true;
  } else if (option == "--help") {
    command.request = Request::Help;
  } else if (option == "--version") {
    command.request = Request::Version;
  } else if (option.starts_with("--") || !ReadShortOptions(option.substr(1), command)) {
    return false;
  }
  return true;
}

// ReadLongest takes the value of --longest: one to three decimal digits, of a
// number from 1 to MaxLine; false for anything else.
bool ReadLongest(std::string_view value, CommandLine& command) {
  if (value.empty() || value.size() > 3) return false;
  unsigned number = 0;
  for (char digit : value) {
    if (digit < '0' || digit > '9') return false;
    number = number * 10 + static_cast<unsigned>(digit - '0');
  }
  if (number < 1 || number > MaxLine) return false;
  command.new_words.longest = static_cast<std::uint8_t>(number);
  return true;
}

void AddOperand(const char* operand, CommandLine& command) {
  if (command.operand_count < CommandLine::KeptOperands)
    command.operands[command.operand_count] = operand;
  ++command.operand_count;
}

CommandLine Refused(CommandLine command, Request request, const char* argument) {
  command.request = request;
  command.refused = argument;
  return command;
}

}  // namespace

CommandLine ReadCommandLine(std::span<const char* const> arguments) {
  CommandLine command;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const char* argument = arguments[i];
    const std::string_view text(argument);
    if (options_ended || text.size() < 2 || text[0] != '-') {
      AddOperand(argument, command);
    } else if (text == "--") {
      options_ended = true;
    } else if (text == Longest || text.starts_with("--longest=")) {
      const bool joined = text.size() > Longest.size();
      const char* value = joined                     ? argument + Longest.size() + 1
                          : i + 1 < arguments.size() ? arguments[++i]
                                                     : nullptr;
      if (value == nullptr || !ReadLongest(value, command))
        return Refused(command, Request::RefusedLongest, value);
    } else if (!ReadOption(text, command)) {
      return Refused(command, Request::Refused, argument);
    }
    if (command.request != Request::Merge) return command;
  }
  return command;
}

}  // namespace wordweld
