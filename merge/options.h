// The command line as the tool reads it: the options asked for, the operands
// that remain, or the argument refused. Options and operands may come in any
// order; "--" ends the options, and "-" alone is an operand.
#pragma once

#include <cstddef>
#include <span>

#include "files.h"
#include "word_merge.h"

namespace wordweld {

// Request is what the command line asks for: a merge, one of the answers, or
// nothing at all for an argument that is no option of the tool, or for a
// value of --longest that is no number of bytes it takes.
enum class Request { Merge, Help, Version, Refused, RefusedLongest };

// CommandLine is what was asked. It keeps the first four operands, enough to
// name the first one too many, and counts all of them.
struct CommandLine {
  static constexpr std::size_t KeptOperands = FileCount + 1;

  Request request = Request::Merge;
  bool quiet = false;      // -q, --quiet: nothing on standard output
  bool lf = false;         // --lf: the three files have LF line ends
  NewWordRules new_words;  // --longest N, --keep-case
  // The argument refused, as typed: the option, or the value of --longest,
  // which is null where the command line ends after it.
  const char* refused = nullptr;
  const char* operands[KeptOperands] = {};
  std::size_t operand_count = 0;

  // Operands are the operands kept, in their order.
  std::span<const char* const> Operands() const {
    return {operands, operand_count < KeptOperands ? operand_count : KeptOperands};
  }
};

// ReadCommandLine reads the arguments after the command's name. An argument
// that begins with "-", other than "-" itself, is an option until "--" is met:
// -q and --quiet, --lf, --keep-case, --longest N (or --longest=N, N a number
// from 1 to 80 in decimal digits), -h and --help, -V and --version, the short
// ones also run together (-qq); the first of the answers answers, and
// anything else that looks like an option is refused, the first such argument
// named, as is a value of --longest that is no such number.
CommandLine ReadCommandLine(std::span<const char* const> arguments);

}  // namespace wordweld
