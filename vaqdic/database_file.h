// What check, find, dump and info share: opening the database named on the
// command line, saying why it cannot be read, the --encoding option, and
// writing data to standard output in large pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
