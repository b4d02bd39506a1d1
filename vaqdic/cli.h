// The command line of vaqdic: a table of commands, each with its options,
// and one parser that every command shares, so that --help, usage errors
// and option syntax behave the same in all of them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Exit statuses, as grep and look use them.
constexpr int kExitYes = 0;    // found, sound, done
constexpr int kExitNo = 1;     // not found, unsound
constexpr int kExitError = 2;  // usage error, unreadable file, system failure

struct CliOption {
    const char* name;       // long name without the dashes: "encoding"
    char shortName;         // 0 when there is none
    const char* valueName;  // nullptr for a flag; "NAME" for --encoding NAME
    const char* help;
};

struct CliArgs;

struct CliCommand {
    const char* name;
    const char* synopsis;     // after "vaqdic NAME ": "[OPTIONS] FILE [WORD...]"
    const char* summary;      // one line, for the list of commands
    const char* description;  // paragraphs for "vaqdic NAME --help"
    std::vector<CliOption> options;
    // Operands allowed: at least minOperands, at most maxOperands (-1: any).
    int minOperands;
    int maxOperands;
    int (*run)(const CliArgs& args);
};

struct CliArgs {
    const CliCommand* command;
    // The options given, in order; a flag's value is empty.  An option
    // given twice appears twice, and Value() takes the last.
    std::vector<std::pair<std::string, std::string>> given;
    std::vector<std::string> operands;
    // The operands are UTF-8 whatever --encoding says (Windows, where they
    // come from the UTF-16 command line); elsewhere they are in the
    // console's encoding.
    bool utf8Operands = false;

    bool Has(const char* name) const;
    // The last value given for the option, or nullptr.
    const char* Value(const char* name) const;
};

// The name every diagnostic starts with.
constexpr const char* kProgramName = "vaqdic";

// "vaqdic: " or "vaqdic CMD: " then the message and a line end, on
// standard error.
void Diagnose(const CliCommand* command, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The system's text for an error code of the platform layer, without the
// line end and full stop that Windows ends its texts with; "error N" when
// the system has none.
std::string SystemErrorText(uint32_t code);

// A file name as console text shows it: on Windows, where names are UTF-8,
// in the ANSI code page ('?' for a character it lacks); elsewhere as given.
std::string ConsoleName(std::string_view name);

// A file name as diagnostics show it: a control byte (an escape sequence, a
// line end) is shown as \xNN, so that a name can neither drive the
// terminal nor make a message of two lines.
std::string DisplayName(std::string_view name);

// "1 word", "2 words": a count with its noun, for the summaries.
std::string Counted(uint64_t count, const char* one, const char* many);

// One line saying what is wrong and one with the hint, on standard error;
// returns kExitError.
int UsageError(const CliCommand* command, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Parses argv (the words after the command's name) against the command's
// options.  "--" ends the options, "-" alone is an operand, "--name=value"
// and "--name value" and "-x value" all give a value.  Prints the usage
// error itself and returns false on a bad command line.  Sets *helpAsked
// when --help or -h was given.
bool ParseCommandLine(const CliCommand& command, int argc, char** argv, CliArgs* args, bool* helpAsked);

void PrintCommandHelp(const CliCommand& command, std::FILE* out);

// The commands, each in its own file.
extern const CliCommand kCheckCommand;
extern const CliCommand kFindCommand;
extern const CliCommand kDumpCommand;
extern const CliCommand kInfoCommand;
extern const CliCommand kPrepareCommand;
extern const CliCommand kLintCommand;
extern const CliCommand kDiffCommand;
extern const CliCommand kSpellCommand;

// Runs vaqdic with its whole command line; returns the exit status.
int VaqdicMain(int argc, char** argv, bool utf8Arguments);
