// Control of the fault-injecting file service that test builds link in place of
// the seam's binding to the system's services (os::). Without a plan it forwards
// every call to them and counts them. Every test starts and ends with Reset
// done, by a listener of the test program: a test sets a plan, and Resets only
// to try another.
#pragma once

#include <cstdint>
#include <string>

namespace faults {

// Stat counts the looks at what a name or a handle is (links followed, two
// handles compared); Open the opens of a file to replace, and its opening
// again, too; Create the creates of new files; Keep the giving of a replaced
// file's attributes to its new file; Lock the locks of a name; Remove the
// removals of new files.
enum class Call { Open, Create, Read, Write, Seek, Close, Stat, Sync, Replace, Remove, Keep, Lock };
inline constexpr int CallKinds = 12;

// Reset forgets every plan and sets every count to 0.
void Reset();

// Restart sets every count to 0 and keeps the plans, so that the same run can be
// made again with the same faults.
void Restart();

// FailNth makes the nth call of kind (counting from 1 after Reset) return error
// without reaching the OS.
void FailNth(Call kind, int nth, int error);

// FailCalls makes count calls of kind from the nth on return error, as a name
// that keeps changing does.
void FailCalls(Call kind, int nth, int count, int error);

// ShortenNthWrite makes the nth write pass only its first `keep` bytes to the OS
// and report that count.
void ShortenNthWrite(int nth, std::uint16_t keep);

// Calls is how many calls of kind were made since Reset.
int Calls(Call kind);

// LastOpenAccess is the access byte of the last open handed to the service.
std::uint8_t LastOpenAccess();

// Injected tells whether a planned fault has been applied since Reset.
bool Injected();

// InjectedName is the name of the file that the last fault applied hit: the name
// opened or created, or the name its handle was opened by.
std::string InjectedName();

}  // namespace faults
