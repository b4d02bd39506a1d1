// What check, find, dump and info share: opening the database named on the
// command line, saying why it cannot be read, the --encoding option, and
// writing data to standard output in large pieces, on a thread of its own
// if need be.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "database/reader.h"
#include "vaqdic/cli.h"
#include "vaqdic/encoding.h"

// The --encoding option as every reading command declares it.
CliOption EncodingOption();

// The encoding that --encoding names, or the console's; false, after the
// usage error, when the name is unknown.
bool ConsoleEncoding(const CliArgs& args, TextEncoding* encoding);

// A database a command opened, with the path it was named by and, once
// read, its layout.  Its mapping is released when it goes out of scope,
// whichever way the command leaves; a command that has read it through
// ends with CloseDatabase, which also tells whether another program wrote
// over the file meanwhile.
struct OpenedDatabase {
    std::string path;
    DbFile file;
    DbLayout layout;

    OpenedDatabase() = default;
    OpenedDatabase(const OpenedDatabase&) = delete;
    OpenedDatabase& operator=(const OpenedDatabase&) = delete;
    ~OpenedDatabase();
};

// Opens path read-only.  False, after the diagnostic "vaqdic CMD: PATH:
// cannot open: TEXT", when the system refuses.
bool OpenDatabase(const CliArgs& args, const std::string& path, bool sequential, OpenedDatabase* db);

// Opens path and reads its layout.  False, after a diagnostic, when the file
// cannot be opened or is no database a lookup or a walk can use.
bool OpenUsableDatabase(const CliArgs& args, const std::string& path, bool sequential, OpenedDatabase* db);

// Closes a database that OpenDatabase opened.  False, after the diagnostic
// "vaqdic CMD: PATH: the file was changed by another program while it was
// read", when its header is no longer what it was at the open: another
// program wrote over the file in place (cp over it, rather than a rename),
// and what the command printed may mix two files.
bool CloseDatabase(const CliArgs& args, OpenedDatabase* db);

// The diagnostic for a section whose walk stopped short at offset: "PATH:
// offset N: the lexicon is damaged here[how]; 'vaqdic check PATH' tells
// more".
void ReportDamagedSection(const CliArgs& args, const std::string& path, uint64_t offset, bool common,
                          const char* how);

// Standard output in large pieces, for data that may run to millions of
// lines, in the given encoding.  On a Windows console the data goes out
// through the console's UTF-16, so that every character shows; a
// redirected stream gets the encoding's bytes.
void UseLargeOutputBuffer(TextEncoding encoding);
void WriteOut(std::string_view text);

// Standard output written by a thread of its own, for a command whose walk
// goes on while the system takes in what it wrote: the command hands over
// a full buffer and fills another meanwhile.  The thread writes through
// WriteOut, one handed text at a time, in order; when the reader of the
// pipe has gone, the command's own thread ends the run, as WriteOut would.
struct OutputThread {
    std::mutex lock;
    std::condition_variable changed;
    std::string_view handed;  // what the thread is to write, or writes
    bool busy = false;        // handed is not yet written
    bool stop = false;
    bool gone = false;        // the reader of the pipe has gone
    std::thread thread;

    OutputThread() = default;
    OutputThread(const OutputThread&) = delete;
    OutputThread& operator=(const OutputThread&) = delete;
    // Writes what it was handed and ends the thread, whichever way the
    // command leaves.
    ~OutputThread();
};

// Starts the thread where the process may use more than one processor;
// false, with no thread, otherwise (WriteOut is then the way).
bool StartOutputThread(OutputThread* out);

// Hands text to the thread once it has written what it was handed before.
// text must stay as it is until the next HandOutput or
// FinishOutputThread returns.
void HandOutput(OutputThread* out, std::string_view text);

// Waits until the thread has written everything handed to it; standard
// output is then the command's own until it hands over more (for a
// diagnostic, which must follow what was written before it).
void AwaitOutput(OutputThread* out);

// Waits as AwaitOutput does, then ends the thread.
void FinishOutputThread(OutputThread* out);
