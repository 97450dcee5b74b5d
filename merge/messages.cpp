// The tool's words for people: reasons, warnings, help and version.
#include "messages.h"

#include <algorithm>
#include <cstdint>

#include "blockfile/blockfile.h"
#include "blockfile/error_numbers.h"
#include "blockfile/replacement.h"
#include "decimal.h"

namespace wordweld {
namespace {

// The files' roles, in the order of the operands.
constexpr std::string_view Roles[] = {"the dictionary", "the new words", "the output"};

// Reason holds the words of a reason in the tool's own memory, so that a
// reason is given also when the heap has run out.
class Reason {
 public:
  // Words longer than the 512 bytes of text_ are cut to fit, so the copy cannot run past the
  // array; shorter ones leave the rest of it unset. No null is added, and length_ alone marks the
  // end.
  explicit Reason(std::string_view words) : length_(std::min(words.size(), sizeof text_)) {
    words.copy(text_, length_);
  }
  // The system's words for an error number, from the library.
  static Reason OfError(blockfile::Status error) {
    // The reason has words of its own before DescribeError is called, because the call's result is
    // dropped and the Reason is returned either way.
    Reason reason("unexpected status");
    (void)blockfile::DescribeError(error, reason.text_, reason.length_);
    return reason;
  }
  // The view points into this object and is good only while the object lives. The notes below call
  // it on a temporary within the call to Note, which lasts until that call returns; a view kept in
  // a variable after that statement would dangle. It is built afresh from text_ and length_ on
  // each call, so a copied Reason views its own characters.
  std::string_view View() const { return {text_, length_}; }

 private:
  char text_[512];
  std::size_t length_;
};

// StatusText is the reason a status stands for: the system's text for an error
// number, or the meaning of one of the library's own statuses.
Reason StatusText(blockfile::Status status) {
  // The library's own statuses have to be picked out here first, since whatever reaches the end of
  // the default branch is looked up as a system error number.
  switch (status) {
    // A short write comes with no error number of its own, so it borrows the system's words for a
    // full medium.
    case blockfile::StatusShortWrite:  // the medium took part of a write and no more
      return Reason::OfError(blockfile::ErrorMediumFull);
    case blockfile::StatusInUse:
      return Reason("the file is open as an input");
    case blockfile::StatusTargetMoved:
      return Reason(
          "the file is no longer at its name (removed, or replaced by another), so it cannot be "
          "replaced; nothing was replaced");
    case blockfile::StatusTargetChanged:
      return Reason("the dictionary changed while it was merged; nothing was replaced");
    default:
      // The number in the text is 2 to the 32nd, 4 x 1,073,741,824 bytes. This test comes before
      // OfError so that the limit is explained in the tool's words and not in the system's.
      if (status == blockfile::ErrorPastFourGiB)  // the one limit of the inputs' offsets
        return Reason("it holds more than 4 GiB (4,294,967,296 bytes), the most an input may hold");
      return Reason::OfError(status);
  }
}

// LooksLikeOption tells whether an operand would be read as an option before
// "--".
bool LooksLikeOption(std::string_view operand) { return operand.size() > 1 && operand[0] == '-'; }

// NoteInputFile says which input an output that is an input is, when that is
// known.
void NoteInputFile(Console& console, Refusal refusal, const char* const operands[FileCount]) {
  const char* output = operands[IndexOf(File::Output)];
  // This refusal tells that the output is open as an input but not which one, so the note ends
  // before a role has to be chosen below.
  if (refusal == Refusal::InputFile) return console.Note({output, ": is open as an input"});
  // Whatever is not DictionaryFile is taken for the new words here, so a caller may pass just the
  // three refusals that concern an input, as NoteRefusal does.
  const std::size_t input =
      IndexOf(refusal == Refusal::DictionaryFile ? File::Dictionary : File::NewWords);
  // Both names are given because they may be spelled differently. With operands a.txt, b.txt and
  // ./a.txt and the refusal DictionaryFile, the parts read "./a.txt: is the same file as the
  // dictionary, a.txt".
  console.Note({output, ": is the same file as ", Roles[input], ", ", operands[input]});
}

}  // namespace

// The lines are string literals, so the view returned stays good for the whole run. Refusals that
// are not about the output, such as StandardInputTwice, and None give an empty view, which a
// caller must be ready for.
std::string_view RefusalLine(Refusal refusal) {
  switch (refusal) {
    case Refusal::InputFile:
    case Refusal::DictionaryFile:
    case Refusal::NewWordsFile:
      return "The output file is one of the input files.";
    case Refusal::StandardOutput:
    case Refusal::OutputDash:
      return "The output file is the standard output.";
    case Refusal::StandardError:
      return "The output file is the standard error.";
    case Refusal::StandardInput:
      return "The output file is the standard input.";
    default:
      return {};
  }
}

namespace {

// NoteRefusal says why an operand was refused as it stands: an input named as
// the output, a file of the standard streams, or standard input that cannot
// serve.
void NoteRefusal(Console& console, const char* name, Refusal refusal,
                 const char* const operands[FileCount]) {
  // The switch has no default, so that a compiler that checks switches over enumerations can point
  // out a refusal added later without words here.
  switch (refusal) {
    case Refusal::InputFile:
    case Refusal::DictionaryFile:
    case Refusal::NewWordsFile:
      return NoteInputFile(console, refusal, operands);
    case Refusal::StandardOutput:
      return console.Note({name, ": is the file that standard output writes; name another ",
                           "output, or send standard output elsewhere"});
    case Refusal::StandardError:
      return console.Note({name, ": is the file that standard error writes; name another ",
                           "output, or send standard error elsewhere"});
    case Refusal::StandardInput:
      return console.Note({name, ": is what standard input reads; name another output"});
    // The name is written out as "-" in the text, because this refusal concerns that one spelling:
    // ./- would name an ordinary file.
    case Refusal::OutputDash:
      return console.Note({"-: stands for standard output, where the count goes; merge with -q ",
                           "to write the merge there, or name a file for the output (./- for a ",
                           "file named -)"});
    case Refusal::StandardInputTwice:
      return console.Note(
          {"-: standard input is the dictionary already; name a file for the ", "new words"});
    case Refusal::StandardInputClosed:
      return console.Note({"-: standard input is closed"});
    // NoteNotOpened has already turned None away before calling, so this case is here to complete
    // the switch and says nothing.
    case Refusal::None:
      break;
  }
}

}  // namespace

// Three causes are tried from the most particular to the most general: a refusal, whose status is
// then not looked at; an empty operand; and last the status itself. The operand's pointer must not
// be null, as its first character is read.
void NoteNotOpened(Console& console, File file, blockfile::Status status, Refusal refusal,
                   const char* const operands[FileCount]) {
  const char* name = operands[IndexOf(file)];
  if (refusal != Refusal::None) return NoteRefusal(console, name, refusal, operands);
  // An empty name would leave a note that starts with a bare colon, so the file is called by its
  // role instead.
  if (name[0] == '\0') return console.Note({"no file was named for ", Roles[IndexOf(file)]});
  NoteFailure(console, name, status);
}

void NoteNoTemporary(Console& console, const char* name, std::string_view folder,
                     blockfile::Status status) {
  console.Note(
      {name, ": no temporary file can be made in ", folder, ": ", StatusText(status).View()});
}

void NoteLeftBehind(Console& console, const char* output, std::string_view folder, const char* name,
                    blockfile::Status why) {
  console.Note({output, ": its new file ", name, " could not be removed from ", folder, ": ",
                StatusText(why).View()});
}

// A name too long for the note is cut, and ends in "...".
SignalNote InterruptedNote(const char* output) {
  // The two fixed parts take 23 and 20 bytes, so 43 bytes of note.text are spoken for before the
  // name gets a share.
  constexpr std::string_view Start = "wordweld: interrupted: ", End = " was left as it was\n";
  constexpr std::string_view More = "...";
  SignalNote note;
  std::string_view name(output);
  // The subtraction is unsigned: note.text must be larger than the fixed parts by at least the
  // three bytes of "...", or the sizes here would wrap round to huge values. Lengthening Start or
  // End takes room from the name.
  const std::size_t capacity = sizeof note.text - Start.size() - End.size();
  const bool cut = name.size() > capacity;
  // A name of exactly capacity bytes stays whole. Were capacity 100, a name of 101 bytes would
  // keep its first 97 and "..." would bring it back to 100, so the closing words always fit.
  if (cut) name = name.substr(0, capacity - More.size());
  // note.length is at once the total so far and the place of the next part, so it has to be 0 when
  // the loop starts. An uncut name puts an empty view in the place of "...", which adds nothing.
  // No null is stored after the text; its end is known from the length.
  for (std::string_view part : {Start, name, cut ? More : std::string_view(), End})
    note.length += part.copy(note.text + note.length, part.size());
  return note;
}

void NoteWaiting(Console& console, const char* output) {
  console.Note({output, ": another run is replacing it; waiting for that run to end (Ctrl-C ",
                "stops this one and leaves the output as it is)"});
}

void NoteLateSignal(Console& console, const char* output) {
  console.Note({"an interrupt came after the merge was complete: ", output, " holds the merge"});
}

void NoteTooManyOperands(Console& console, const char* first_extra) {
  console.Note({first_extra, ": one operand too many: wordweld takes the dictionary, the new ",
                "words and the output"});
}

void NoteLeftAsItWas(Console& console, const char* dictionary) {
  console.Note({dictionary, ": left as it was, since an input did not read as meant; correct ",
                "it and merge again"});
}

// The note ends in a command to type, with the two inputs exchanged and the options that bear on
// the merge repeated. For operands new.txt, dict.txt, new.txt, merged in place with a longest of
// 20, it reads "wordweld --longest 20 dict.txt new.txt dict.txt".
void NoteSwapped(Console& console, const char* const operands[FileCount],
                 const SwapAdvice& advice) {
  const char* dictionary = operands[IndexOf(File::Dictionary)];
  const char* new_words = operands[IndexOf(File::NewWords)];
  // The output may not be the new words: a merge in place replaces the file
  // that is then the dictionary, or, when that is standard input, goes to a
  // file of the user's choice.
  const bool to_standard_input = advice.in_place && std::string_view(new_words) == "-";
  const std::string_view output = to_standard_input ? ""
                                  : advice.in_place ? new_words
                                                    : operands[IndexOf(File::Output)];
  // The command needs "--" as soon as one of its three names would be read as an option. A lone
  // "-" does not count, since LooksLikeOption wants more than one character.
  const bool options_end =
      LooksLikeOption(dictionary) || LooksLikeOption(new_words) || LooksLikeOption(output);
  const NewWordRules& rules = advice.new_word_rules;
  // The option is repeated only where it differs from the default of 12, so that the command stays
  // as short as it can be.
  const bool longest = rules.longest != MaxNewWord;
  // The digits are held in a named object, since the view taken of them below must last through
  // the call to Note.
  const Decimal bytes(rules.longest);
  console.Note({"the inputs look swapped: ", new_words, " reads like a dictionary and ", dictionary,
                " like new words; the dictionary comes first",
                advice.in_place ? ", and a merge in place replaces it" : "", ": wordweld ",
                advice.lf ? "--lf " : "", rules.keep_case ? "--keep-case " : "",
                longest ? "--longest " : "", longest ? bytes.View() : "", longest ? " " : "",
                options_end ? "-- " : "", new_words, " ", dictionary,
                to_standard_input ? " and the name of a file to write" : " ", output});
}

void NoteFailure(Console& console, const char* name, blockfile::Status status) {
  console.Note({name, ": ", StatusText(status).View()});
}

void NoteStepFailure(Console& console, const char* name, std::uint8_t step,
                     blockfile::Status status) {
  // For a step without words of its own this stays empty, and the note then reads exactly as
  // NoteFailure's does. The texts end in ": " because the reason follows them directly.
  std::string_view what;
  switch (step) {
    case blockfile::ReplaceStepLock:
      what = "its lock, which runs that replace it take turns by, could not be taken: ";
      break;
    case blockfile::ReplaceStepAttributes:
      what =
          "the new file could not be given the owner, permissions and attributes of the file "
          "it replaces: ";
      break;
    case blockfile::ReplaceStepRename:
      what = "the new file could not be given its name: ";
      break;
    default:
      break;
  }
  console.Note({name, ": ", what, StatusText(status).View()});
}

namespace {

// NoteLineEnds warns of a byte-order mark and of line ends of the other rule.
void NoteLineEnds(Console& console, const char* name, const InputFindings& findings) {
  if (findings.byte_order_mark) {
    console.Note({name, ": starts with a UTF-8 byte-order mark, which is read as part of its ",
                  "first line"});
  }
  // Lines are counted from 1, so 0 stands for nothing found. The rule that the merge read by is
  // not checked here: the advice to use --lf fits only if the finding was made without it, and the
  // next one only if it was made with it.
  if (findings.line_feed_line != 0) {
    console.Note({name, ": line ", Decimal(findings.line_feed_line).View(),
                  " holds a line feed that no CR comes before: LF line ends are read as ordinary ",
                  "characters; merge with --lf to read them (the output then has LF line ends)"});
  }
  if (findings.carriage_return_line != 0) {
    console.Note({name, ": line ", Decimal(findings.carriage_return_line).View(),
                  " holds a CR that no LF follows: with --lf a CR is read as an ordinary ",
                  "character; merge without --lf to read CR line ends"});
  }
}

// NoteOrder warns of an input out of its order: the new words in the order
// that their rules take them in.
void NoteOrder(Console& console, File input, const char* name, const InputFindings& findings,
               const NewWordRules& rules) {
  // As with line ends, 0 means that no line was out of order.
  if (findings.order_line == 0) return;
  const Decimal line(findings.order_line);
  // The dictionary is asked about first, because the rules for new words have no bearing on its
  // order; it is compared as it stands.
  if (input == File::Dictionary) {
    console.Note({name, ": line ", line.View(),
                  " sorts below the line before it: the dictionary is not in byte order; sort it ",
                  "with LC_ALL=C sort"});
  } else if (rules.keep_case) {
    console.Note({name, ": line ", line.View(),
                  " sorts below the word before it: the new words are not in byte order; sort ",
                  "them with LC_ALL=C sort"});
  } else {
    // Lower-casing has to come before the sort in this advice. Sorted as given, Zoo comes before
    // apple, as Z is 0x5A and a is 0x61; lower-cased afterwards, zoo would stand before apple and
    // the list would be out of order again.
    console.Note({name, ": line ", line.View(),
                  " sorts below the word before it once lower-cased: the new words are not in ",
                  "order; sort them with tr A-Z a-z | LC_ALL=C sort"});
  }
}

// NoteLengths says how many words were left out, and how many lines kept
// whole, for their length.
void NoteLengths(Console& console, const char* name, const InputFindings& findings,
                 const NewWordRules& rules) {
  const Decimal longest(rules.longest);
  // One word and several are worded apart, and a count of 0 matches neither branch, so nothing is
  // said.
  if (findings.long_words == 1) {
    console.Note({name, ": 1 new word longer than ", longest.View(),
                  " bytes was left out, on line ", Decimal(findings.first_long_word_line).View()});
  } else if (findings.long_words > 1) {
    console.Note({name, ": ", Decimal(findings.long_words).View(), " new words longer than ",
                  longest.View(), " bytes were left out, the first on line ",
                  Decimal(findings.first_long_word_line).View()});
  }
  // This is tested apart from the words left out, so one input can get both notes. The 80 in the
  // texts is MaxLine written out and has to be changed along with it.
  if (findings.long_lines == 1) {
    console.Note({name, ": 1 line longer than 80 bytes was kept whole, on line ",
                  Decimal(findings.first_long_line).View()});
  } else if (findings.long_lines > 1) {
    console.Note({name, ": ", Decimal(findings.long_lines).View(),
                  " lines longer than 80 bytes were kept whole, the first on line ",
                  Decimal(findings.first_long_line).View()});
  }
}

}  // namespace

// The order of the calls is the order in which a user reads the warnings: line ends come first,
// since lines split by the wrong rule can also look out of order or too long. An input without
// findings gets no note.
void NoteFindings(Console& console, File input, const char* name, const InputFindings& findings,
                  const NewWordRules& rules) {
  NoteLineEnds(console, name, findings);
  NoteOrder(console, input, name, findings, rules);
  NoteLengths(console, name, findings, rules);
}

void NoteNoMemory(Console& console) {
  Decimal size(FileBlockSize);
  console.Note({"no memory for the three file blocks of ", size.Grouped(), " bytes"});
}

void NoteConsoleFailure(Console& console, int error) {
  // The message is written in pieces straight to standard error, so it brings its own "wordweld: "
  // and newline, which the texts given to Note leave out.
  console.WriteError("wordweld: standard output: ");
  // The number goes to OfError and not through StatusText, so it must be a system error number;
  // one of the library's own statuses would not get its special words here.
  console.WriteError(Reason::OfError(static_cast<blockfile::Status>(error)).View());
  console.WriteError("\n");
}

void NoteUnknownOption(Console& console, const char* argument) {
  console.Note({"unrecognized option '", argument, "'"});
  console.Note({"Try 'wordweld --help' for more information."});
}

void NoteBadLongest(Console& console, const char* value) {
  // A null value stands for an option with no number after it, and must be told apart before the
  // value is quoted in the other note.
  if (value == nullptr) {
    console.Note({"option '--longest' needs a number of bytes from 1 to 80"});
  } else {
    // The range is spelled out here, in the note above and in HelpText; its upper end matches
    // MaxLine, the storage of a Word, so the texts and the constant have to change together.
    console.Note({"--longest takes a number of bytes from 1 to 80, not '", value, "'"});
  }
  console.Note({"Try 'wordweld --help' for more information."});
}

namespace {

// HelpText answers --help.
constexpr std::string_view HelpText =
    "Usage: wordweld [OPTION]... DICTIONARY NEW-WORDS OUTPUT\n"
    "Merge a list of new words into a sorted spelling dictionary.\n"
    "\n"
    "  DICTIONARY  one word per line, in byte order (LC_ALL=C sort), lines ended\n"
    "              by CR LF (or CR)\n"
    "  NEW-WORDS   one word per line, in byte order once lower-cased; words of 1 to\n"
    "              12 bytes are taken, lower-cased (see --longest and --keep-case)\n"
    "  OUTPUT      the merged dictionary, with CR LF line ends; a file of that name\n"
    "              is replaced only once the merge is complete, and it may be the\n"
    "              dictionary itself; it may not be the new words\n"
    "\n"
    "  -q, --quiet  write nothing on standard output: no banner, no running count,\n"
    "               no count line (reasons and warnings still go to standard error)\n"
    "  --lf         the three files have LF line ends: a line ends at an LF, a CR\n"
    "               right before it dropped, and the output is written with LF\n"
    "  --longest N  take new words of 1 to N bytes, N from 1 to 80 (12 when not\n"
    "               given), counted in bytes whatever the encoding: a letter of\n"
    "               UTF-8 outside ASCII takes 2 to 4\n"
    "  --keep-case  take new words as given, not lower-cased; they are then in\n"
    "               byte order as given (LC_ALL=C sort)\n"
    "  -h, --help   show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --           end the options: every argument after it is a file name\n"
    "\n"
    "- as DICTIONARY or NEW-WORDS reads standard input; a file named - is ./-, and\n"
    "one whose name begins with - is ./-name, or follows --.\n"
    "The running count and the final count go to standard output, reasons and\n"
    "warnings to standard error. Exit status: 0 merged; 1 a file not opened or\n"
    "refused, or an option unknown or its value refused; 2 a read or write failed,\n"
    "the output left as it was; 3 merged, but an input did not read as meant or\n"
    "the two look swapped (a dictionary merged in place is then left as it was);\n"
    "203 no memory.\n"
    "See wordweld(1).\n";

}  // namespace

// Help that was asked for is an answer and not a complaint, so it goes out through Write and not
// through Note.
void WriteHelp(Console& console) { console.Write({HelpText}); }

// WORDWELD_VERSION must expand to a string literal, since the compiler joins it with the literals
// on either side of it.
void WriteVersion(Console& console) { console.Write({"wordweld " WORDWELD_VERSION "\n"}); }

}  // namespace wordweld
