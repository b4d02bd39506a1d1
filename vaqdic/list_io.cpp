/*
 * Moves list bytes in and result bytes out through the platform layer, and reports a failure where
 * it happens, so callers just pass on the false. Input goes through OpenList, ReadListBytes and
 * CloseList. Output goes through ResultCreate, ResultWrite as often as needed, then ResultCommit
 * or ResultAbandon, with the ResultFile carrying the handle, both names and the pending flag
 * between them. A handle of kPlatNoFile means nothing is left to close, which lets the destructors
 * run after an explicit close.
 */
#include "vaqdic/list_io.h"

#include <chrono>
#include <cstdio>

std::string ListDisplayName(const std::string& operand) {
    return operand == "-" ? std::string("(standard input)") : DisplayName(operand);
}

// Call it before any other platform call, which could replace the error it reads.
std::string LastSystemError() { return SystemErrorText(PlatLastError()); }

bool OpenList(const CliCommand* command, const std::string& operand, OpenedList* list) {
    list->operand = operand;
    if (operand == "-") {
        list->file = PlatStandardInput();
        return true;
    }
    if (PlatOpenReadAny(operand.c_str(), &list->file)) return true;
    // Leaves the destructor nothing to close after a failed open.
    list->file = kPlatNoFile;
    Diagnose(command, "cannot open %s: %s", DisplayName(operand).c_str(), LastSystemError().c_str());
    return false;
}

void CloseList(OpenedList* list) {
    // Closing a file only read cannot lose anything; standard input stays.
    if (list->file != kPlatNoFile && list->operand != "-") (void)PlatClose(list->file);
    list->file = kPlatNoFile;
}

OpenedList::~OpenedList() { CloseList(this); }

bool ReadListBytes(const CliCommand* command, const std::string& operand, PlatFile file, unsigned char* buffer,
                   size_t want, size_t* got) {
    *got = 0;
    // A pipe or console may return fewer bytes than asked for, so a short read is not taken for
    // the end; only a read of 0 bytes is.
    while (*got < want) {
        size_t left = want - *got;
        // The count must fit 32 bits: 4 GiB cast directly would become 0, and the empty read would
        // pass for the end of input.
        uint32_t piece = left > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(left);
        uint32_t n = 0;
        if (!PlatRead(file, buffer + *got, piece, &n)) {
            Diagnose(command, "error reading %s: %s", ListDisplayName(operand).c_str(), LastSystemError().c_str());
            return false;
        }
        if (n == 0) break;
        *got += n;
    }
    return true;
}

bool ResultCreate(const CliCommand* command, const std::string& target, ResultFile* result) {
    result->target = target;
    // The suffix must not make the name longer than a folder entry may be.
    constexpr size_t kSuffix = 10;  // ".tmp" and six digits
    size_t slash = target.find_last_of(
#ifdef _WIN32
        "/\\"
#else
        "/"
#endif
    );
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = target;
    // With a name limit of 255, a 250-byte name is cut to 245 before the suffix; the folder part
    // is left whole.
    if (target.size() - base + kSuffix > kPlatMaxNameLength) stem.resize(base + kPlatMaxNameLength - kSuffix);
    // Beside the target, so that the rename stays within one filesystem; a
    // name of its own, so that two runs never share one.
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    reinterpret_cast<uintptr_t>(&seed);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        char suffix[32];
        // The shift by 40 leaves the top 24 bits, exactly six hex digits.
        std::snprintf(suffix, sizeof suffix, ".tmp%06x", static_cast<unsigned>(seed >> 40));
        result->temporary = stem + suffix;
        if (PlatCreateNewRemovable(result->temporary.c_str(), &result->file)) {
            // Set only once the file is ours, so a name found taken by another file is never
            // removed.
            result->pending = true;
            // Ctrl-C from here on leaves no temporary file behind either.
            PlatRemoveOnInterrupt(result->temporary.c_str());
            return true;
        }
        // Only a name already in use is worth another try; a missing folder or a refused
        // permission would fail the same way again.
        if (!PlatErrorIsFileExists(PlatLastError())) break;
    }
    Diagnose(command, "cannot create %s: %s", DisplayName(target).c_str(), LastSystemError().c_str());
    result->file = kPlatNoFile;
    return false;
}

// On failure the temporary file stays, for the caller or the destructor to abandon.
bool ResultWrite(const CliCommand* command, ResultFile* result, const unsigned char* p, size_t n) {
    while (n > 0) {
        uint32_t piece = n > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(n);
        if (!PlatWrite(result->file, p, piece)) {
            Diagnose(command, "error writing %s: %s", DisplayName(result->target).c_str(), LastSystemError().c_str());
            return false;
        }
        p += piece;
        n -= piece;
    }
    return true;
}

bool ResultCommit(const CliCommand* command, ResultFile* result, bool replace) {
    // Done while the file still has its temporary name, so the target never appears with the wrong
    // owner or mode.
    if (result->replaced.kind == PlatKind::kRegular && !PlatTakeOwnership(result->file, result->replaced)) {
        Diagnose(command, "cannot give %s the mode of the file it replaces: %s", DisplayName(result->target).c_str(),
                 LastSystemError().c_str());
        ResultAbandon(result);
        return false;
    }
    // Must come before the rename, or a crash could leave the target's name on incomplete data.
    if (!PlatFlushFile(result->file)) {
        // The message comes before ResultAbandon, whose own calls could change the last error.
        Diagnose(command, "error writing %s: %s", DisplayName(result->target).c_str(), LastSystemError().c_str());
        ResultAbandon(result);
        return false;
    }
    if (!PlatClose(result->file)) {
        Diagnose(command, "error writing %s: %s", DisplayName(result->target).c_str(), LastSystemError().c_str());
        // A close that failed may have left the file open, and Windows
        // removes no open file: closing it again fails at worst once more.
        ResultAbandon(result);
        return false;
    }
    // Keeps ResultAbandon from closing the handle again if the rename fails.
    result->file = kPlatNoFile;
    if (!PlatRename(result->temporary.c_str(), result->target.c_str(), replace)) {
        if (!replace && PlatErrorIsFileExists(PlatLastError()))
            Diagnose(command, "%s exists; give --force to replace it", DisplayName(result->target).c_str());
        else
            Diagnose(command, "cannot rename %s to %s: %s", DisplayName(result->temporary).c_str(),
                     DisplayName(result->target).c_str(), LastSystemError().c_str());
        ResultAbandon(result);
        return false;
    }
    // The temporary name is gone now, so neither the destructor nor an interrupt has anything to
    // remove.
    result->pending = false;
    PlatRemoveOnInterrupt(nullptr);
    return true;
}

void ResultAbandon(ResultFile* result) {
    if (result->file != kPlatNoFile) (void)PlatClose(result->file);
    result->file = kPlatNoFile;
    (void)PlatRemoveFile(result->temporary.c_str());
    result->pending = false;
    PlatRemoveOnInterrupt(nullptr);
}

ResultFile::~ResultFile() {
    // Not pending after a commit, an abandon or a failed create.
    if (pending) ResultAbandon(this);
}
