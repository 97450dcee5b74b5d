// The tool's words for people: reasons, warnings, help and version.
#include "merge/messages.h"

#include <charconv>
#include <cstdint>

#include "merge/system.h"

namespace wordweld {
namespace {

constexpr std::string_view OperandRoles[] = {"the dictionary", "the new words", "the output"};

// Number is a count as text, kept in its own storage.
class Number {
 public:
  explicit Number(std::uint64_t value) {
    length_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr -
                                       digits_);
  }
  std::string_view View() const { return {digits_, length_}; }

 private:
  char digits_[24];
  std::size_t length_;
};

// StatusText is the reason a status stands for: the system's text for an error
// number, or the meaning of one of the library's own statuses.
std::string_view StatusText(blockfile::Status status) {
  switch (status) {
    case blockfile::StatusShortWrite:
      return "only part of a write was taken: no room is left";
    case blockfile::StatusInUse:
      return "the file is open as an input";
    default:
      return status > 0 ? ErrorText(status) : "unexpected status";
  }
}

}  // namespace

void NoteNotOpened(Console& console, Operand operand, const char* name, blockfile::Status status,
                   const char* const inputs[2]) {
  const auto role = OperandRoles[static_cast<int>(operand)];
  if (name[0] == '\0') return console.Note({"no file was named for ", role});
  if (status == blockfile::StatusOk) {
    return console.Note({name, ": is the file that standard output writes; name another ",
                         "output, or send standard output elsewhere"});
  }
  if (status == blockfile::StatusInUse) {
    for (int input = 0; input < 2; ++input) {
      if (NameTheSameFile(name, inputs[input]))
        return console.Note(
            {name, ": is the same file as ", OperandRoles[input], ", ", inputs[input]});
    }
  }
  console.Note({name, ": ", StatusText(status)});
}

void NoteFailure(Console& console, const char* name, blockfile::Status status) {
  console.Note({name, ": ", StatusText(status)});
}

void NoteFindings(Console& console, Operand operand, const char* name,
                  const InputFindings& findings) {
  if (findings.byte_order_mark) {
    console.Note({name, ": starts with a UTF-8 byte-order mark, which is read as part of its ",
                  "first line"});
  }
  if (findings.line_feed_line != 0) {
    console.Note({name, ": line ", Number(findings.line_feed_line).View(),
                  " holds a line feed: the file has LF line ends, which are read as ordinary ",
                  "characters; convert it with sed 's/$/\\r/'"});
  }
  if (findings.order_line != 0 && operand == Operand::Dictionary) {
    console.Note({name, ": line ", Number(findings.order_line).View(),
                  " sorts below the line before it: the dictionary is not in byte order; sort it ",
                  "with LC_ALL=C sort"});
  }
  if (findings.order_line != 0 && operand == Operand::NewWords) {
    console.Note({name, ": line ", Number(findings.order_line).View(),
                  " sorts below the word before it once lower-cased: the new words are not in ",
                  "order; sort them with tr A-Z a-z | LC_ALL=C sort"});
  }
  if (findings.long_words == 1) {
    console.Note({name, ": 1 new word longer than 12 bytes was left out, on line ",
                  Number(findings.first_long_line).View()});
  } else if (findings.long_words > 1) {
    console.Note({name, ": ", Number(findings.long_words).View(),
                  " new words longer than 12 bytes were left out, the first on line ",
                  Number(findings.first_long_line).View()});
  }
}

void NoteNoMemory(Console& console) {
  console.Note({"no memory for the three file blocks of 10,000 bytes"});
}

void NoteConsoleFailure(Console& console, int error) {
  console.WriteError("wordweld: standard output: ");
  console.WriteError(ErrorText(error));
  console.WriteError("\n");
}

void WriteHelp(Console& console) {
  console.Write(
      {"Usage: wordweld DICTIONARY NEW-WORDS OUTPUT\n"
       "Merge a list of new words into a sorted spelling dictionary.\n"
       "\n"
       "  DICTIONARY  one word per line, in byte order (LC_ALL=C sort), lines ended\n"
       "              by CR LF (or CR)\n"
       "  NEW-WORDS   one word per line, in byte order once lower-cased; words of 1 to\n"
       "              12 bytes are taken, lower-cased\n"
       "  OUTPUT      the merged dictionary, with CR LF line ends: created, or cut to\n"
       "              length 0; it may not be one of the inputs\n"
       "\n"
       "The running count and the final count go to standard output, reasons and\n"
       "warnings to standard error. Exit status: 0 merged, 1 a file not opened, 2 a\n"
       "read or write failed. A file named --help or --version is given as ./--help.\n"
       "See wordweld(1).\n"});
}

void WriteVersion(Console& console) { console.Write({"wordweld " WORDWELD_VERSION "\n"}); }

}  // namespace wordweld
