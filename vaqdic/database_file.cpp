#include "vaqdic/database_file.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/platform.h"

namespace {

// The reports for the database files that another program may cut while
// they are read (diff reads two): written by the platform layer, which can
// run nothing else then.
std::string g_cutReports[kPlatMaxReadViews];
int g_cutReportsMade = 0;

// The header of each open database as it was at the open, to tell at the
// close whether another program wrote over the file meanwhile.
struct SeenHeader {
    const void* view = nullptr;
    unsigned char bytes[sizeof(DbHeader)] = {};
    uint64_t length = 0;
};
SeenHeader g_seen[kPlatMaxReadViews];

std::string ChangedReport(const CliArgs& args, const std::string& path) {
    return std::string(kProgramName) + ' ' + args.command->name + ": " + DisplayName(path) +
           ": the file was changed by another program while it was read\n";
}

// Forgets the header seen at the open of view; whether it changed, when it
// was still seen.
bool ForgetSeenHeader(const DbFile& file) {
    bool unchanged = true;
    for (SeenHeader& seen : g_seen) {
        if (!file.view || seen.view != file.view) continue;
        unchanged = std::memcmp(seen.bytes, file.bytes.data, static_cast<size_t>(seen.length)) == 0;
        seen.view = nullptr;
    }
    return unchanged;
}

}  // namespace

OpenedDatabase::~OpenedDatabase() {
    ForgetSeenHeader(file);
    DbCloseFile(&file);
}

CliOption EncodingOption() {
    return {"encoding", 'e', "NAME",
            "text on the command line and the console: utf-8 or windows-1252 (default: the console's)"};
}

bool ConsoleEncoding(const CliArgs& args, TextEncoding* encoding) {
    *encoding = DefaultConsoleEncoding();
    const char* name = args.Value("encoding");
    if (!name) return true;
    if (ParseEncodingName(name, encoding)) return true;
    UsageError(args.command, "unknown encoding '%s' (utf-8 or windows-1252)", name);
    return false;
}

bool OpenDatabase(const CliArgs& args, const std::string& path, bool sequential, OpenedDatabase* opened) {
    opened->path = path;
    DbFile* db = &opened->file;
    // '-' names standard input elsewhere; a database is mapped, and a pipe
    // cannot be.  A file of that name is reached as ./-.
    if (path == "-") {
        UsageError(args.command, "a database is read from a file, not from standard input ('-')");
        return false;
    }
    DbOpenFailure failure;
    if (DbOpenFile(path.c_str(), sequential, db, &failure)) {
        if (db->view) {
            SeenHeader& seen = g_seen[g_cutReportsMade % kPlatMaxReadViews];
            std::string& report = g_cutReports[g_cutReportsMade++ % kPlatMaxReadViews];
            seen.view = db->view;
            seen.length = db->bytes.size < sizeof seen.bytes ? db->bytes.size : sizeof seen.bytes;
            std::memcpy(seen.bytes, db->bytes.data, static_cast<size_t>(seen.length));
            report = ChangedReport(args, path);
            PlatEndOnReadFault(db->view, db->bytes.size, report.c_str(), kExitError);
        }
        return true;
    }
    // A pipe, a device or a directory is refused before it is read: say what
    // it is rather than the code the refusal carries.
    PlatTarget what;
    if (std::string(failure.operation) == "open" && PlatLookAt(path.c_str(), &what) &&
        what.kind != PlatKind::kRegular && what.kind != PlatKind::kNone) {
        Diagnose(args.command, "%s: cannot open: %s", DisplayName(path).c_str(),
                 what.kind == PlatKind::kDirectory ? "a directory, not a database file" : "not a regular file");
        return false;
    }
    Diagnose(args.command, "%s: cannot %s: %s", DisplayName(path).c_str(), failure.operation,
             SystemErrorText(failure.code).c_str());
    return false;
}

bool OpenUsableDatabase(const CliArgs& args, const std::string& path, bool sequential, OpenedDatabase* db) {
    if (!OpenDatabase(args, path, sequential, db)) return false;
    std::string why;
    if (DbReadLayout(db->file.bytes, &db->layout, &why)) return true;
    Diagnose(args.command, "%s: %s; 'vaqdic check %s' tells more", DisplayName(path).c_str(), why.c_str(),
             DisplayName(path).c_str());
    return false;
}

bool CloseDatabase(const CliArgs& args, OpenedDatabase* db) {
    bool unchanged = ForgetSeenHeader(db->file);
    DbCloseFile(&db->file);
    if (!unchanged) {
        std::fflush(stdout);
        std::fputs(ChangedReport(args, db->path).c_str(), stderr);
    }
    return unchanged;
}

void ReportDamagedSection(const CliArgs& args, const std::string& path, uint64_t offset, bool common,
                          const char* how) {
    Diagnose(args.command, "%s: offset %" PRIu64 ": %s damaged here%s; 'vaqdic check %s' tells more",
             DisplayName(path).c_str(), offset, common ? "the common words are" : "the lexicon is", how,
             DisplayName(path).c_str());
}

namespace {

// What WriteOut writes: the encoding of its text, and whether standard
// output is a console that takes UTF-16 (Windows).
TextEncoding g_outputEncoding = TextEncoding::kUtf8;
bool g_outputToConsole = false;

}  // namespace

void UseLargeOutputBuffer(TextEncoding encoding) {
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    g_outputEncoding = encoding;
    g_outputToConsole = PlatAnsiCodePage() != 0 && PlatIsConsole(1);
}

namespace {

// WriteOut but for its end: false when the reader of the pipe has gone.
bool WriteOutUnlessGone(std::string_view text) {
    if (g_outputToConsole) {
        std::fflush(stdout);  // what printf holds goes first
        std::string utf8;
        if (g_outputEncoding == TextEncoding::kWindows1252) {
            Cp1252ToConsole(text, TextEncoding::kUtf8, &utf8);
            text = utf8;
        }
        if (PlatWriteConsoleUtf8(1, text.data(), text.size())) return true;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
    return !PlatErrorIsBrokenPipe(PlatStreamError());
}

void RunOutputThread(OutputThread* out) {
    std::unique_lock<std::mutex> hold(out->lock);
    for (;;) {
        out->changed.wait(hold, [&] { return out->busy || out->stop; });
        if (!out->busy) return;
        const std::string_view text = out->handed;
        hold.unlock();
        const bool written = WriteOutUnlessGone(text);
        hold.lock();
        out->busy = false;
        out->gone = !written;
        out->changed.notify_all();
        if (!written) return;
    }
}

// Waits until the thread is idle; ends the run, from the command's own
// thread, when the reader of the pipe has gone.
void AwaitIdle(OutputThread* out, std::unique_lock<std::mutex>* hold) {
    out->changed.wait(*hold, [&] { return !out->busy; });
    if (!out->gone) return;
    hold->unlock();
    out->thread.join();
    std::exit(kExitError);
}

}  // namespace

void WriteOut(std::string_view text) {
    // The reader of the pipe has gone (Windows, which has no SIGPIPE, or a
    // process that ignores it): the rest would go nowhere, so the command
    // ends here, quietly.
    if (!WriteOutUnlessGone(text)) std::exit(kExitError);
}

bool StartOutputThread(OutputThread* out) {
    if (PlatProcessorsAvailable() < 2) return false;
    try {
        out->thread = std::thread(RunOutputThread, out);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void HandOutput(OutputThread* out, std::string_view text) {
    std::unique_lock<std::mutex> hold(out->lock);
    AwaitIdle(out, &hold);
    out->handed = text;
    out->busy = true;
    out->changed.notify_all();
}

void AwaitOutput(OutputThread* out) {
    std::unique_lock<std::mutex> hold(out->lock);
    AwaitIdle(out, &hold);
}

OutputThread::~OutputThread() {
    if (!thread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
        changed.notify_all();
    }
    thread.join();
}

void FinishOutputThread(OutputThread* out) {
    {
        std::unique_lock<std::mutex> hold(out->lock);
        AwaitIdle(out, &hold);
        out->stop = true;
        out->changed.notify_all();
    }
    out->thread.join();
}
