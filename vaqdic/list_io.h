// Reading and writing word lists for the list commands, through the
// operating-system layer: "-" is standard input, and a result file is
// written to a temporary file beside its target and renamed over it only
// when it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "vaqdic/cli.h"

// The name a list is given in messages: "(standard input)" for "-".
std::string ListDisplayName(const std::string& operand);

// A list opened for reading, named by its operand: closed when it goes out
// of scope, or before by CloseList (standard input stays open).
struct OpenedList {
    std::string operand;
    PlatFile file = kPlatNoFile;

    OpenedList() = default;
    OpenedList(const OpenedList&) = delete;
    OpenedList& operator=(const OpenedList&) = delete;
    ~OpenedList();
};

// Opens a list; "-" is standard input.  On failure prints why and returns
// false.
bool OpenList(const CliCommand* command, const std::string& operand, OpenedList* list);
void CloseList(OpenedList* list);

// Reads until want bytes are in or the input has ended (*got below want).
// On a read error prints why and returns false.
bool ReadListBytes(const CliCommand* command, const std::string& operand, PlatFile file, unsigned char* buffer,
                   size_t want, size_t* got);

// The system's text for the last failed call of the layer.
std::string LastSystemError();

// A result file on its way to its target.  One that goes out of scope
// before it is committed or abandoned (a run ended by an exception) is
// abandoned then.
struct ResultFile {
    std::string target;
    std::string temporary;
    PlatFile file = kPlatNoFile;
    bool pending = false;  // the temporary file exists and is ours to remove
    PlatTarget replaced;   // the file the result replaces, whose owner and mode it takes

    ResultFile() = default;
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;
    ~ResultFile();
};

// Creates the temporary file beside target, which an interrupt removes
// until the result is committed or abandoned.  Prints why and returns false
// on failure.  Messages name the target, not the temporary file.
bool ResultCreate(const CliCommand* command, const std::string& target, ResultFile* result);
bool ResultWrite(const CliCommand* command, ResultFile* result, const unsigned char* p, size_t n);
// Forces the data to the disk, closes the file and renames it over the
// target (replacing it only with replace).  Removes the temporary file on
// any failure.
bool ResultCommit(const CliCommand* command, ResultFile* result, bool replace);
// Closes and removes the temporary file; the target stays as it was.
void ResultAbandon(ResultFile* result);
