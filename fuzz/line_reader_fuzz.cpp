// The line reader on arbitrary bytes: every word it yields keeps the word
// rules, both scans yield the same words, line numbers and ends, and both
// agree with the plain model of the reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "testing/reference_model.h"
#include "vaqbuild/line_reader.h"

// Jumps to g_runEnded, so it may run only while the setjmp in Read is active.
void VaqExitSeam() { JumpOutOfRun(); }

namespace {

TextStream g_stream;

// When endedRun is true, words holds what was yielded before the end and lines stays 0.
struct Seen {
    std::vector<std::pair<uint32_t, std::string>> words;
    uint32_t lines = 0;
    bool endedRun = false;
};

Seen Read(int fd, bool vectorScan) {
    static Seen seen;  // static: it must survive the jump
    seen = Seen{};
    // Both scans share one descriptor, whose offset is at the end after the write or the scan
    // before.
    lseek(fd, 0, SEEK_SET);
    AttachTextStream(&g_stream, fd, "fuzz input");
    g_lineVectorScan = vectorScan;
    // 0 on the direct call; a run that ends early comes back here with 1 and takes the else
    // branch.
    if (setjmp(g_runEnded) == 0) {
        VAQ_ISA::ReadWords(&g_stream, kLoopDictionaryPass1, [](const unsigned char* word, uint32_t wlen, uint32_t line) {
            // 31 is kDbMaxWordLength, the longest word a database entry can hold.
            if (wlen < 1 || wlen > 31) std::abort();
            for (uint32_t i = 0; i < wlen; ++i)
                if (word[i] <= 0x20 || FoldChar(word[i]) != word[i]) std::abort();
            seen.words.emplace_back(line, std::string(reinterpret_cast<const char*>(word), wlen));
        });
        seen.lines = g_line.lineCounter;
    } else {
        seen.endedRun = true;
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StandardInputAtEnd();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("list", 0);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    Seen vector = Read(fd, true);
    Seen bytewise = Read(fd, false);
    close(fd);
    if (vector.endedRun != bytewise.endedRun || vector.words != bytewise.words) std::abort();
    if (!vector.endedRun && vector.lines != bytewise.lines) std::abort();

    std::vector<ModelLine> model;
    bool valid = ModelReadLines(std::string(reinterpret_cast<const char*>(data), size), &model);
    // The model must accept a list exactly when the reader reaches its end, so equal values here
    // mean that they disagree.
    if (valid == vector.endedRun) std::abort();
    if (valid) {
        if (model.size() != vector.lines) std::abort();
        size_t n = 0;
        for (size_t i = 0; i < model.size(); ++i) {
            if (!model[i].hasWord) continue;
            if (n >= vector.words.size() || vector.words[n].first != i + 1 || vector.words[n].second != model[i].word)
                std::abort();
            ++n;
        }
        // Catches words the reader yielded beyond the model's last one.
        if (n != vector.words.size()) std::abort();
    }
    return 0;
}
