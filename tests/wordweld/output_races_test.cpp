// Runs that meet others at their output: another user who plants links at
// the output's name in a folder that all may write, two runs that update one
// dictionary in place, a line appended to the dictionary while it is merged,
// and the output's folder moved during the run. Each ends in the merge at the
// name given or in a named failure, and never writes another file, loses a
// line or leaves its new file behind.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/named_pipe.h"
#include "tests/support/new_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wordweld_command.h"

#if !defined(_WIN32)
#include "tests/support/system_setting.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using testing_support::NamedPipe;
using testing_support::NewFilesIn;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::WaitForNewFile;
using testing_support::Wordweld;
namespace fs = std::filesystem;

class OutputRaces : public testing_support::CommandFiles {};

// Runs that add words to one dictionary in place go one after the other: each
// merges into what those before it wrote, so that every run's word is in the
// dictionary at the end, and every run ends with 0; on Windows too, where a
// waiting run holds no handle of the file that the other replaces.
TEST_F(OutputRaces, InPlaceMergesOfOneDictionaryAtOnceKeepEveryRunsWords) {
  std::string lines;
  for (int i = 0; i < 60000; ++i) lines += "m" + std::to_string(100000 + i) + "\r\n";
  const std::string dict = dir.File("dict");
  for (const auto& [runs, rounds] : {std::pair{2, 6}, std::pair{3, 3}, std::pair{5, 2}}) {
    std::vector<std::string> words;
    std::string all;
    for (int run = 0; run < runs; ++run) {
      words.push_back(dir.Write("words" + std::to_string(run), "a" + std::to_string(run) + "\r\n"));
      all += "a" + std::to_string(run) + "\r\n";
    }
    for (int round = 0; round < rounds; ++round) {
      dir.Write("dict", lines);
      std::vector<ProcessResult> results(static_cast<std::size_t>(runs));
      std::vector<std::thread> others;
      for (int run = 1; run < runs; ++run)
        others.emplace_back([&, run] { results[run] = Wordweld({dict, words[run], dict}); });
      results[0] = Wordweld({dict, words[0], dict});
      for (std::thread& other : others) other.join();
      for (const ProcessResult& result : results) EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(ReadFile(dict), all + lines) << runs << " runs, round " << round;
    }
  }
  EXPECT_EQ(NewFilesIn(dir.Path()), std::vector<std::string>{});
}

#if !defined(_WIN32)
// A line appended to the dictionary while it is merged in place would be lost
// with the old file: the run replaces nothing, says why, and fails with code 2.
TEST_F(OutputRaces, ALineAppendedToTheDictionaryDuringAnInPlaceMergeIsKept) {
  NamedPipe pipe(NamedPipe::Named::ReadEnd);
  ProcessOptions options{.timeout_seconds = 20, .started = [&](int) {
                           // Once the run reads its new words its guard is set.
                           EXPECT_TRUE(WaitForNewFile(dir.Path()));
                           pipe.Put("a\r\n");
                           EXPECT_TRUE(pipe.WaitUntilRead());
                           testing_support::AppendTo(dictionary, "f\r\n");
                           pipe.Finish();
                         }};
  ProcessResult result = Wordweld({dictionary, pipe.Name(), dictionary}, options);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("the dictionary changed while it was merged; nothing was replaced"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFile(dictionary), "b\r\nd\r\nf\r\n");
  EXPECT_EQ(NewFilesIn(dir.Path()), std::vector<std::string>{});
}

// The output's folder moved to another name while the run writes: the run
// finishes in the folder it opened, under its new name, and leaves no new
// file there, nor one in a folder that took the old name.
TEST_F(OutputRaces, AFolderMovedDuringTheRunGetsTheMergeAndNoNewFileIsLeft) {
  fs::create_directory(dir.File("out"));
  const std::string merged = dir.Write("out/merged", "old\r\n");
  for (bool stopped : {false, true}) {
    NamedPipe pipe(NamedPipe::Named::ReadEnd);
    ProcessOptions options{.timeout_seconds = 20, .started = [&](int pid) {
                             EXPECT_TRUE(WaitForNewFile(dir.File("out")));
                             fs::rename(dir.File("out"), dir.File("moved"));
                             fs::create_directory(dir.File("out"));
                             if (stopped) ::kill(pid, SIGTERM);
                             pipe.Put("a\r\nC\r\ne\r\n");
                             pipe.Finish();
                           }};
    ProcessResult result = Wordweld({dictionary, pipe.Name(), merged}, options);
    EXPECT_EQ(result.exit_code, stopped ? 128 + SIGTERM : 0) << result.err;
    EXPECT_EQ(ReadFile(dir.File("moved/merged")),
              stopped ? "old\r\n" : "a\r\nb\r\nc\r\nd\r\ne\r\n");
    EXPECT_EQ(NewFilesIn(dir.File("moved")), std::vector<std::string>{});
    EXPECT_EQ(testing_support::EntryNames(dir.File("out")), std::vector<std::string>{});
    fs::remove(dir.File("out"));
    fs::rename(dir.File("moved"), dir.File("out"));
    dir.Write("out/merged", "old\r\n");
  }
}

constexpr uid_t kNobody = 65534;

// An attack run as the user nobody, in a process of its own, for as long as
// the test runs the tool; Moves counts the changes of names it made.
class Attacker {
 public:
  enum class Kind {
    Link,      // a link to the victim made and removed at the output's name
    Exchange,  // the attacker's own output swapped with a link to the victim
  };
  Attacker(Kind kind, const std::string& folder, const std::string& victim) {
    moves_ = static_cast<std::atomic<long>*>(::mmap(nullptr, sizeof(std::atomic<long>),
                                                    PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (moves_) std::atomic<long>(0);
    const std::string output = folder + "/new.out", link = folder + "/link";
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::alarm(120);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
    for (;;) {
      if (kind == Kind::Link) {
        if (::symlink(victim.c_str(), output.c_str()) == 0) moves_->fetch_add(1);
        ::unlink(output.c_str());
      } else if (::renameat2(AT_FDCWD, output.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) ==
                 0) {
        moves_->fetch_add(1);
      } else {
        Restore(output.c_str(), link.c_str(), victim.c_str());
      }
    }
  }
  ~Attacker() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::munmap(moves_, sizeof *moves_);
  }
  Attacker(const Attacker&) = delete;
  Attacker& operator=(const Attacker&) = delete;
  long Moves() const { return moves_->load(); }

  // RemoveRunsFiles takes away the files of root's that a run put at the names
  // that the attacker uses, so that the attacker may use them again.
  static void RemoveRunsFiles(const std::string& folder) {
    for (const std::string& name : {folder + "/new.out", folder + "/link"}) {
      struct stat info {};
      if (::lstat(name.c_str(), &info) == 0 && info.st_uid == 0) ::unlink(name.c_str());
    }
  }

 private:
  // Restore gives the attacker back its own output and its link to the victim
  // at the two names, where a run's file took one of them and the test
  // removed it.
  static void Restore(const char* output, const char* link, const char* victim) {
    struct stat at_output {
    }, at_link{};
    const bool has_output = ::lstat(output, &at_output) == 0;
    const bool has_link = ::lstat(link, &at_link) == 0;
    const char* free = !has_output ? output : !has_link ? link : nullptr;
    if (free == nullptr) return;
    const struct stat& other = has_output ? at_output : at_link;
    if ((has_output || has_link) && S_ISREG(other.st_mode)) {
      (void)::symlink(victim, free);
    } else {
      const int fd = ::open(free, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) (void)::close(fd);
    }
  }

  std::atomic<long>* moves_;
  pid_t pid_ = -1;
};

// Root merges into an output in a folder that every user may write and none
// may take another's names from, such as /tmp, while another user changes
// what the output's name is, as fast as it can: a link to a file of root's,
// made and removed, or its own output swapped with such a link. Whatever the
// run meets, it replaces the name given or fails; the victim keeps its bytes
// and its owner's access, whichever moment the change of names comes at. The
// attacks are one test, so that one process alone turns the system's link
// protection on and back off.
TEST_F(OutputRaces, ALinkPlantedInAStickyFolderNeverLeadsARunToAnotherFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "the attack is on a run of root's";
  // The system's refusal to follow a link in a folder that all may write
  // when another user owns the link, for the test's time.
  testing_support::SystemSetting protection("/proc/sys/fs/protected_symlinks", "1");
  if (!protection.Is("1")) GTEST_SKIP() << "the system follows any link here";
  fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
  fs::create_directory(dir.File("keep"));
  const std::string victim = dir.Write("keep/victim", "victim\r\n");
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  const std::pair<const char*, Attacker::Kind> attacks[] = {
      {"link made and removed", Attacker::Kind::Link},
      {"output exchanged with a link", Attacker::Kind::Exchange},
  };
  for (const auto& [name, kind] : attacks) {
    const std::string shared = dir.File(kind == Attacker::Kind::Link ? "links" : "exchanges");
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const std::string output = shared + "/new.out";
    int merged = 0, failed = 0;
    {
      Attacker attacker(kind, shared, victim);
      for (int run = 0; run < 300; ++run) {
        ProcessResult result = Wordweld({dictionary, words, output});
        (result.exit_code == 0 ? merged : failed) += 1;
        ASSERT_EQ(ReadFile(victim), "victim\r\n") << name << ", run " << run << "\n" << result.err;
        Attacker::RemoveRunsFiles(shared);
      }
      EXPECT_GT(attacker.Moves(), 0) << name << ": the attacker changed no name";
    }
    EXPECT_EQ(NewFilesIn(shared), std::vector<std::string>{}) << name;
    std::cout << "[ attack ] " << name << ": merged " << merged << ", failed " << failed << "\n";
  }
  struct stat info {};
  ASSERT_EQ(::stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(info.st_uid, 0u);
}
#endif

}  // namespace
