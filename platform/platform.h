// The thin operating-system layer: every file, mapping, error-text and
// console service the build needs, and nothing else.  One header, with a
// POSIX and a Win32 implementation behind it.  The phases never call the
// operating system directly; they call these functions and report a failure
// themselves, taking the error code from PlatLastError() right after the
// failed call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// An open file: a descriptor on POSIX, a HANDLE on Win32.
using PlatFile = intptr_t;
constexpr PlatFile kPlatNoFile = -1;

// A read/write mapping of a file.  POSIX has no separate mapping object, so
// there it only records that the mapping was made.
using PlatMapping = intptr_t;
constexpr PlatMapping kPlatNoMapping = -1;

// Opens an existing regular file for reading, letting others read it too.
// A directory or any other kind of file is refused, as Win32 refuses to open
// a directory as a file.
bool PlatOpenRead(const char* name, PlatFile* file);

// The whole size of an open file, 64 bits wide, so that the caller can
// refuse sizes the database cannot describe instead of wrapping them.
bool PlatFileSize(PlatFile file, uint64_t* size);

// Whether an open file is a regular file (on Win32: a disk file), which a
// read fills whole, as against a pipe or a terminal, which give what they
// have.
bool PlatIsRegularFile(PlatFile file);

// Reads up to want bytes; *got is 0 only at the end of the file.
bool PlatRead(PlatFile file, void* buffer, uint32_t want, uint32_t* got);

// Reads up to want bytes at offset, leaving the file's position alone, so
// that several threads may read one file at once; *got is 0 only past the
// end.
bool PlatReadAt(PlatFile file, void* buffer, uint32_t want, uint64_t offset, uint32_t* got);

bool PlatClose(PlatFile file);

// The processors this process may run on (its affinity, which taskset and
// containers narrow), at least 1: the number of threads worth starting.
uint32_t PlatProcessorsAvailable();

// Memory for a large buffer that is written once, whole (a database read
// into memory): fresh pages from the system, in large pages where it has
// them, which cost a tenth of small ones to fault in.  nullptr on failure;
// given back with PlatFreeFresh and the same size.
void* PlatAllocateFresh(uint64_t size);
void PlatFreeFresh(void* base, uint64_t size);

// Creates a new file for reading and writing.  Fails when anything of that
// name exists: a file, a directory or a symbolic link, which is never
// followed.
bool PlatCreateNew(const char* name, PlatFile* file);

// Whether an error code of PlatCreateNew means that the name already exists.
bool PlatErrorIsFileExists(uint32_t code);

// Whether a failed write's code says that the reader of a pipe has gone
// (POSIX's EPIPE, where SIGPIPE is ignored; Win32's broken pipe).
bool PlatErrorIsBrokenPipe(uint32_t code);

// Makes a read/write mapping of size bytes: the file grows to size bytes,
// all zero, with its disk space reserved, so that a full disk fails here and
// never later as a fault on a page of the image.
bool PlatCreateMapping(PlatFile file, uint32_t size, PlatMapping* mapping);

// Maps a read/write view of the whole mapping; nullptr on failure.
void* PlatMapView(PlatMapping mapping, uint32_t size);
bool PlatUnmapView(void* base, uint32_t size);

// From now on, a page of the mapped view that can no longer be read or
// written (another program has cut the file under it: SIGBUS on POSIX, an
// in-page error on Win32) calls report, which must end the process; a
// fault anywhere else is left to the system.
void PlatCatchViewFaults(void (*report)());
bool PlatCloseMapping(PlatMapping mapping);

// Has the pages of [base, base + size) of a mapped view made ready for
// writing, in address order, by helper threads while the caller goes on
// writing into the view; a page the caller reaches first it makes itself,
// as any page fault would.  Where no second processor is free, or no thread
// starts, the pages are made before this returns.  Only ever a gain in
// speed: nothing the caller writes or reads depends on it.
void PlatStartPageMakers(void* base, uint32_t size);

// Stops the page makers where they are and waits until each has ended.
// Every way out of a run calls it before the view is unmapped or the
// process ends; it does nothing when none runs.
void PlatStopPageMakers();

// The page makers running now, for the tests.
uint32_t PlatPageMakersRunning();

// Helper threads for work cut into parts: up to `wanted` of them (fewer when
// fewer processors are free beside the caller's, or when no thread starts;
// none at all is a sound answer).  Returns how many run.
uint32_t PlatStartWorkers(uint32_t wanted);

// Has the workers run task(context, part) for every part in [0, parts), in
// no fixed order, while the caller goes on: it may take parts itself with
// PlatTakeOnePart (false when none is left), and must end the job with
// PlatFinishJob, which takes the parts left and returns when all are done.
// With no worker, the caller takes every part.  The task must neither end
// the run nor touch the mapped view.
void PlatStartJob(void (*task)(void* context, uint32_t part), void* context, uint32_t parts);
bool PlatTakeOnePart();
void PlatFinishJob();

// For a thread that waits for one part of a job: sleeps until *flag is
// set, which the part's task does with PlatSetAndWake when it is done.
void PlatSleepUntilSet(const std::atomic<bool>* flag);
void PlatSetAndWake(std::atomic<bool>* flag);

// The same for a count that a task raises as it goes: sleeps until *count
// is above floor; the task stores each new count with PlatStoreAndWake.
void PlatSleepUntilAbove(const std::atomic<uint32_t>* count, uint32_t floor);
void PlatStoreAndWake(std::atomic<uint32_t>* count, uint32_t value);

// Stops the workers and waits until each has ended.  Every way out of a run
// calls it; it does nothing when none runs.
void PlatStopWorkers();

// The workers running now, for the tests.
uint32_t PlatWorkersRunning();

// Sets the file position from the start, then cuts the file there.
bool PlatSetFilePosition(PlatFile file, uint32_t position);
bool PlatSetEndOfFile(PlatFile file);

// The error code of the last failed call of this layer on this thread, and
// the system's text for a code (nullptr when the system has none), valid
// on this thread until its next call.
uint32_t PlatLastError();
const char* PlatErrorText(uint32_t code);

// Whether standard output (1) or standard error (2) is a console.
bool PlatIsConsole(int stream);

// Windows: writes UTF-8 text to standard output (stream 1) or standard error
// (2) through WriteConsoleW when that stream is a console, so that every
// character shows whatever the console's code page; false, writing
// nothing, when the stream is no console, and everywhere else.
bool PlatWriteConsoleUtf8(int stream, const char* text, size_t n);

// Maps the first size bytes of a file opened by PlatOpenRead, read-only;
// nullptr on failure.  A size of 0 maps nothing and fails: the caller has no
// bytes to read then anyway.  The view stays valid after the file is closed,
// until PlatUnmapRead.  sequential hints that the bytes will be read once, in
// order.
const void* PlatMapRead(PlatFile file, uint64_t size, bool sequential);
bool PlatUnmapRead(const void* base, uint64_t size);

// From now on, until it is unmapped, a page of the read-only view
// [base, base + size) that can no longer be read (another program has cut
// the file under it: SIGBUS on POSIX, an in-page error on Win32) ends the
// process at once, from whichever thread met it: text goes to standard
// error as it stands, once, and the exit status is status.  Nothing else
// runs then, so text must be made beforehand and live as long as the view.
// At most kPlatMaxReadViews views at a time (a command that compares two
// databases maps both); one more takes the first view's place.
constexpr int kPlatMaxReadViews = 2;
void PlatEndOnReadFault(const void* base, uint64_t size, const char* text, int status);

// Windows: the program's arguments as they were typed, in UTF-8, from the
// UTF-16 command line (the ANSI one loses every character its code page
// lacks); file names in UTF-8 are what the layer takes there.  False
// elsewhere, where main's arguments are the bytes given.
bool PlatUtf8Arguments(int* argc, char*** argv);

// The system's ANSI code page, in which a Windows program receives its
// arguments and writes its console text; 0 where there is none (POSIX).
uint32_t PlatAnsiCodePage();

// Converts n bytes between the ANSI code page and UTF-8, into out (at most
// cap bytes) and *got.  False when the text holds a character the target
// cannot hold, or does not fit, or there is no ANSI code page.
bool PlatAnsiToUtf8(const char* text, uint32_t n, char* out, uint32_t cap, uint32_t* got);
bool PlatUtf8ToAnsi(const char* text, uint32_t n, char* out, uint32_t cap, uint32_t* got);

// Makes a write to a closed pipe, or past the file-size limit, fail like
// any other write instead of ending the process by a signal, so that the
// build completes and a failed write is reported.  Win32 has no such
// signals.
void PlatKeepRunningOnFailedWrites();

// The system's error code of the last failed write of a C stream.
uint32_t PlatStreamError();

// Opens the null device on any of the standard descriptors 0, 1 and 2 that
// is closed, the wrong way round (standard input for writing, the outputs
// for reading): no file the program opens then takes a standard stream's
// number, and a use of the closed stream fails with the system's reason.
// Called first by each program.  Nothing to do on Win32, where no file
// takes a standard handle's place.
void PlatGuardStandardStreams();

// The companion's list commands: lists read from any file or a pipe, and a
// result written whole to a temporary file, then renamed into place.

// Standard input and output as files of this layer: their bytes pass
// unchanged, with no line-end translation on any platform.
PlatFile PlatStandardInput();
PlatFile PlatStandardOutput();

// Opens for reading anything that can be read but a directory: a regular
// file, a pipe, a terminal.
bool PlatOpenReadAny(const char* name, PlatFile* file);

// Writes all n bytes, or fails.
bool PlatWrite(PlatFile file, const void* buffer, uint32_t n);

// Forces what was written to the disk, so that a file renamed into place is
// never found empty after a crash.
bool PlatFlushFile(PlatFile file);

// Renames from to to.  With replace, an existing file of that name is
// replaced in one step; without, the call fails with an error that
// PlatErrorIsFileExists knows, and nothing changes.
bool PlatRename(const char* from, const char* to, bool replace);

bool PlatRemoveFile(const char* name);

// As PlatCreateNew, for a file that PlatRemoveOnInterrupt may have to
// remove while it is still open (Win32 removes an open file only when its
// opener allowed it).
bool PlatCreateNewRemovable(const char* name, PlatFile* file);

// Until called again with nullptr, an interrupt (Ctrl-C or Ctrl-Break; on
// POSIX every signal whose default action ends the process, but for the
// faults of the program itself: SIGSEGV, SIGBUS, SIGILL, SIGFPE) first
// removes the file of that name, then ends the process as it would have
// ended it anyway.  One name at a time; a signal the process was started
// to ignore, or ignores, stays ignored.
void PlatRemoveOnInterrupt(const char* name);

// How many more files the process may open before it reaches its limit
// (the soft limit of open descriptors, less those open; on Win32, which has
// no such limit to speak of, a large number).
uint32_t PlatFilesLeftToOpen();

// Whether anything of that name exists: a file, a directory, a link.
bool PlatExists(const char* name);

// What a file that a result is written to already is, symbolic links
// followed.  mode, owner and group are POSIX's (0 on Win32).
enum class PlatKind { kNone, kRegular, kDirectory, kDevice, kOther };
struct PlatTarget {
    PlatKind kind = PlatKind::kNone;
    uint32_t mode = 0, owner = 0, group = 0;
};
// False, with the error code, when the name cannot be looked at (a name
// that does not exist is kind kNone, not a failure).
bool PlatLookAt(const char* name, PlatTarget* target);

// The name of the file that a write through name reaches: a symbolic link
// followed, link by link (each relative to its own folder), to what it
// names, which need not exist; name itself when it is no link.  Into out,
// at most cap bytes with the NUL; false when a chain is longer than 40
// links or the name does not fit.  Win32: name.
bool PlatFollowLinks(const char* name, char* out, uint32_t cap);

// Whether a file can be made in the folder of name: the folder exists and
// may be written.  False with the error code otherwise.
bool PlatCanCreateBeside(const char* name);

// Gives a file that will replace target the target's owner and group where
// the process may, and its mode.  Nothing on Win32.
bool PlatTakeOwnership(PlatFile file, const PlatTarget& target);

// Opens an existing file (a device such as the null device) for writing,
// without truncating or replacing it.
bool PlatOpenWriteExisting(const char* name, PlatFile* file);

// In the build with the fault countdown, adds a line to its log
// (VAQ_FAULT_LOG), for a test that asks what a run did where no output shows
// it; nothing in the tools as shipped.
void PlatFaultLog(const char* line);

// The longest name of one folder entry the file system takes.
constexpr uint32_t kPlatMaxNameLength = 255;
