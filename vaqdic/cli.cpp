/*
 * Turns the words of the command line into one command's run and its exit status. VaqdicMain
 * answers help and version requests itself, otherwise finds the command in a static table, has
 * ParseCommandLine fill a CliArgs from the words after the name, and passes that to the command's
 * run function behind a catch for exceptions. Commands read their options back through Has and
 * Value. The error helpers share one prefixing printer on standard error, and the name helpers
 * turn file names and system errors into text fit for it.
 */
#include "vaqdic/cli.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/platform.h"
#include "vaqdic/encoding.h"

#ifndef VAQ_VERSION
#define VAQ_VERSION "0"
#endif

namespace {

// The order here is the order of the help's list. The table holds addresses only, so it does not
// depend on when the commands' own option vectors are constructed.
const CliCommand* const kCommands[] = {&kCheckCommand,   &kFindCommand, &kDumpCommand, &kInfoCommand,
                                       &kPrepareCommand, &kLintCommand, &kDiffCommand, &kSpellCommand};

// command is null for errors met before a command is known; the prefix then has the program's name
// alone.
void VPrintPrefixed(const CliCommand* command, const char* format, va_list ap) {
    std::fflush(stdout);  // so that a combined log reads in the order things happened
    if (command)
        std::fprintf(stderr, "%s %s: ", kProgramName, command->name);
    else
        std::fprintf(stderr, "%s: ", kProgramName);
    std::vfprintf(stderr, format, ap);
    std::fputc('\n', stderr);
}

// name need not end at len, since "=value" may follow it. Comparing lengths first makes the match
// exact: "max" does not find "max-problems".
const CliOption* FindLong(const CliCommand& command, const char* name, size_t len) {
    for (const CliOption& o : command.options)
        if (std::strlen(o.name) == len && std::strncmp(o.name, name, len) == 0) return &o;
    return nullptr;
}

// c must not be 0, which would match an option that has no short name; the parser stops before the
// end of a cluster, so it never passes 0.
const CliOption* FindShort(const CliCommand& command, char c) {
    for (const CliOption& o : command.options)
        if (o.shortName == c) return &o;
    return nullptr;
}

// Runs the command.  Memory that runs out (a list larger than memory, a
// limit set by ulimit -v) is one line and exit 2, as any other error: the
// objects that own a temporary file remove it as the stack unwinds.
int RunCommand(const CliCommand& command, const CliArgs& args) {
    // The two specific handlers must precede std::exception, their base, which would otherwise
    // take them and print its own text.
    try {
        return command.run(args);
    } catch (const std::bad_alloc&) {
        Diagnose(&command, "out of memory");
    } catch (const std::length_error&) {
        Diagnose(&command, "out of memory");
    } catch (const std::exception& e) {
        Diagnose(&command, "%s", e.what());
    }
    return kExitError;
}

void PrintMainHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: vaqdic COMMAND [OPTIONS] ARGS\n"
                 "Checks, reads and prepares version 5 lexical databases (VAQDIC.DIC)\n"
                 "and the word lists that vaqbuild builds them from.\n\n"
                 "Commands:\n");
    for (const CliCommand* c : kCommands) std::fprintf(out, "  %-9s %s\n", c->name, c->summary);
    std::fprintf(out,
                 "\nOptions:\n"
                 "  -h, --help     show this help, or a command's help after its name\n"
                 "      --version  show the version\n\n"
                 "Exit status: 0 yes (found, sound), 1 no (not found, unsound), 2 error.\n"
                 "Run 'vaqdic COMMAND --help' for a command's options.\n");
}

}  // namespace

bool CliArgs::Has(const char* name) const {
    for (const auto& g : given)
        if (g.first == name) return true;
    return false;
}

// Goes through the whole list so that a later option overrides an earlier one. The pointer leads
// into given, so it holds only while given is unchanged.
const char* CliArgs::Value(const char* name) const {
    const char* value = nullptr;
    for (const auto& g : given)
        if (g.first == name) value = g.second.c_str();
    return value;
}

std::string SystemErrorText(uint32_t code) {
    const char* text = PlatErrorText(code);
    std::string s = text ? text : "error " + std::to_string(code);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
}

std::string ConsoleName(std::string_view name) {
    // On Windows names are UTF-8 (PlatUtf8Arguments), and the console text
    // that names them is in the ANSI code page, as it has always been.
    if (PlatAnsiCodePage() == 0) return std::string(name);
    std::string ansi;
    // Converts one UTF-8 sequence at a time, so that a character the code page lacks costs one '?'
    // and the rest of the name survives.
    for (size_t i = 0; i < name.size();) {
        const unsigned char lead = static_cast<unsigned char>(name[i]);
        size_t n = Utf8SequenceLength(lead);
        // A name cut in the middle of a sequence must not be read past its end.
        if (n > name.size() - i) n = name.size() - i;
        char out[8];
        uint32_t got = 0;
        if (lead < 0x80)
            ansi += name[i];
        else if (PlatUtf8ToAnsi(name.data() + i, static_cast<uint32_t>(n), out, sizeof out, &got))
            ansi.append(out, got);
        else
            ansi += '?';
        i += n;
    }
    return ansi;
}

std::string DisplayName(std::string_view name) {
    std::string shown;
    // Escapes after the conversion, on the bytes that will be printed. c is unsigned so that bytes
    // from 0x80 up are not taken for control bytes: 0x0A becomes \x0A, 0xE9 stays.
    for (unsigned char c : ConsoleName(name)) {
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

std::string Counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

void Diagnose(const CliCommand* command, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VPrintPrefixed(command, format, ap);
    va_end(ap);
}

// Returns the exit status so that a caller can report and leave in one statement.
int UsageError(const CliCommand* command, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VPrintPrefixed(command, format, ap);
    va_end(ap);
    if (command)
        std::fprintf(stderr, "Try '%s %s --help'.\n", kProgramName, command->name);
    else
        std::fprintf(stderr, "Try '%s --help'.\n", kProgramName);
    return kExitError;
}

bool ParseCommandLine(const CliCommand& command, int argc, char** argv, CliArgs* args, bool* helpAsked) {
    // Set before any parsing, because the commands name themselves in their diagnostics through
    // args.command.
    args->command = &command;
    *helpAsked = false;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (optionsEnded || a[0] != '-' || a[1] == 0) {
            args->operands.emplace_back(a);
            continue;
        }
        // Must come before the long options, where it would be looked up as an option with an
        // empty name.
        if (std::strcmp(a, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        // Help ends the parsing at once, before operands are counted, so "check --help" works
        // without a FILE. A bad option standing earlier still fails first.
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            *helpAsked = true;
            return true;
        }
        const CliOption* option;
        const char* inlineValue = nullptr;
        if (a[1] == '-') {
            const char* name = a + 2;
            const char* eq = std::strchr(name, '=');
            option = FindLong(command, name, eq ? static_cast<size_t>(eq - name) : std::strlen(name));
            if (!option) {
                // Shows the option without its value: for "--foo=1", eq - a is 5 and '--foo' is
                // printed.
                UsageError(&command, "unknown option '%.*s'", static_cast<int>(eq ? eq - a : std::strlen(a)), a);
                return false;
            }
            if (eq) inlineValue = eq + 1;
            if (eq && !option->valueName) {
                UsageError(&command, "option '--%s' takes no value", option->name);
                return false;
            }
        } else {
            // Short options may come together, as in -mc; the first that
            // takes a value takes the rest of the argument, or the next one.
            for (;;) {
                if (a[1] == 'h') {
                    *helpAsked = true;
                    return true;
                }
                // With m and c both flags, "-mc" records m below and steps a on by one, so that
                // a[1] is 'c'; a[2] is then 0 and the loop ends with c still to be recorded.
                option = FindShort(command, a[1]);
                if (!option) {
                    UsageError(&command, "unknown option '-%c'", a[1]);
                    return false;
                }
                if (a[2] == 0) break;
                if (option->valueName) {
                    // The rest is taken as it stands: "-n5" gives "5", and "-n=5" gives "=5".
                    inlineValue = a + 2;
                    break;
                }
                args->given.emplace_back(option->name, std::string());
                ++a;
            }
        }
        std::string value;
        if (option->valueName) {
            if (inlineValue) {
                value = inlineValue;
            } else if (i + 1 < argc) {
                // The next word is the value even if it starts with '-', "--" included.
                value = argv[++i];
            } else {
                UsageError(&command, "option '--%s' needs a value (%s)", option->name, option->valueName);
                return false;
            }
        }
        // Stored under the long name whichever form was typed, so commands look up "max-problems"
        // for -n too.
        args->given.emplace_back(option->name, value);
    }
    int n = static_cast<int>(args->operands.size());
    if (n < command.minOperands) {
        UsageError(&command, "missing operand");
        return false;
    }
    if (command.maxOperands >= 0 && n > command.maxOperands) {
        // Names the first operand in excess: with a maximum of 1, "A B" reports 'B'.
        UsageError(&command, "too many operands: '%s'", args->operands[static_cast<size_t>(command.maxOperands)].c_str());
        return false;
    }
    return true;
}

void PrintCommandHelp(const CliCommand& command, std::FILE* out) {
    std::fprintf(out, "Usage: vaqdic %s %s\n%s\n", command.name, command.synopsis, command.summary);
    if (command.description && command.description[0]) std::fprintf(out, "\n%s", command.description);
    std::fprintf(out, "\nOptions:\n");
    for (const CliOption& o : command.options) {
        // Four spaces stand in for "-x, ", which keeps the long names in one column.
        std::string left = o.shortName ? std::string("-") + o.shortName + ", " : std::string("    ");
        left += "--";
        left += o.name;
        if (o.valueName) {
            left += ' ';
            left += o.valueName;
        }
        std::fprintf(out, "  %-26s %s\n", left.c_str(), o.help);
    }
    // Printed by hand because the parser handles help itself and no command's table needs to list
    // it.
    std::fprintf(out, "  %-26s %s\n", "-h, --help", "show this help");
}

int VaqdicMain(int argc, char** argv, bool utf8Arguments) {
    if (argc < 2) return UsageError(nullptr, "missing command");
    const char* name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "help") == 0) {
        // Only the word "help" takes a command name after it; "--help find" prints the main help.
        if (argc > 2 && std::strcmp(name, "help") == 0) {
            for (const CliCommand* c : kCommands)
                if (std::strcmp(c->name, argv[2]) == 0) {
                    PrintCommandHelp(*c, stdout);
                    return kExitYes;
                }
            return UsageError(nullptr, "unknown command '%s'", argv[2]);
        }
        PrintMainHelp(stdout);
        return kExitYes;
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("vaqdic %s\n", VAQ_VERSION);
        return kExitYes;
    }
    for (const CliCommand* c : kCommands) {
        if (std::strcmp(c->name, name) != 0) continue;
        CliArgs args;
        bool helpAsked = false;
        // Skips the program's and the command's names, so the parser sees options and operands
        // alone.
        if (!ParseCommandLine(*c, argc - 2, argv + 2, &args, &helpAsked)) return kExitError;
        args.utf8Operands = utf8Arguments;
        if (helpAsked) {
            PrintCommandHelp(*c, stdout);
            return kExitYes;
        }
        return RunCommand(*c, args);
    }
    // No command matched; the dash only decides whether the word is called an option or a command.
    if (name[0] == '-') return UsageError(nullptr, "unknown option '%s'", name);
    return UsageError(nullptr, "unknown command '%s'", name);
}
