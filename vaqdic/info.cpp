// vaqdic info [--json] FILE: the header and what the sections hold.
#include <cinttypes>
#include <cstdio>

#include "vaqdic/cli.h"
#include "vaqdic/database_file.h"

namespace {

// The mean word length of a section: 3 words of 12 bytes in total give 4.0. A section without
// words gives 0.0 instead of dividing by zero, which would print as nan and make the JSON invalid.
double Mean(const DbSectionSummary& s) {
    return s.words ? static_cast<double>(s.totalLength) / static_cast<double>(s.words) : 0.0;
}

// Quotes the text and escapes only what JSON demands: the quote, the backslash and control
// characters. Bytes from 0x80 up pass unchanged, so the caller must hand over valid UTF-8;
// JsonText and the signature code in PrintJson build it first.
std::string JsonString(std::string_view text) {
    std::string s = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            s += esc;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + "\"";
}

// JSON is UTF-8: a file name in the console's encoding is converted, and a
// byte that is no character there becomes U+FFFD.
std::string JsonText(std::string_view text, TextEncoding encoding) {
    std::string utf8;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0xFFFD;
        size_t took = 1;
        if (encoding == TextEncoding::kUtf8) {
            // A result of 0 means no character could be decoded. Then took stays 1, so the loop
            // moves on by a single byte, and cp is set back to U+FFFD whatever the call left in
            // it.
            size_t n = DecodeUtf8(p + i, text.size() - i, &cp);
            if (n) took = n;
            else cp = 0xFFFD;
        } else {
            cp = Cp1252ToUnicode(p[i]);
            if (cp == kNoChar) cp = 0xFFFD;
        }
        AppendUtf8(&utf8, cp);
        i += took;
    }
    return JsonString(utf8);
}

void PrintText(const std::string& path, uint64_t size, const DbHeader& h, const DbSummary& s, TextEncoding enc) {
    // Built with an explicit length, so the field needs no terminating NUL, and a NUL inside it is
    // kept and shown by DisplayText as \x00.
    std::string signature(h.signature, sizeof h.signature);
    std::printf("file:               %s\n", ConsoleName(path).c_str());
    std::printf("size:               %" PRIu64 " bytes\n", size);
    std::printf("version:            %u\n", h.version);
    std::printf("signature:          %s\n", DisplayText(signature, enc).c_str());
    std::printf("lexofst:            %" PRIu32 "\n", h.lexofst);
    std::printf("lexlen:             %" PRIu32 "\n", h.lexlen);
    std::printf("indofst:            %" PRIu32 "\n", h.indofst);
    std::printf("nidxwds:            %" PRIu32 "\n", h.nidxwds);
    std::printf("indswd:             %" PRIu32 "\n", h.indswd);
    std::printf("dicpln:             %" PRIu32 "\n", h.dicpln);
    std::printf("cwdofst:            %" PRIu32 "\n", h.cwdofst);
    std::printf("cwdlen:             %" PRIu32 "\n", h.cwdlen);
    std::printf("cwdmln:             %" PRIu32 "\n", h.cwdmln);
    std::printf("flags:              %" PRIu32 " (Extended_ANSI_Guessing %s)\n", h.flags,
                h.flags & kDbFlagExtendedAnsi ? "on" : "off");
    std::printf("words:              %" PRIu64 "\n", s.lexicon.words);
    std::printf("common words:       %" PRIu64 "\n", s.common.words);
    std::printf("blocks:             %" PRIu64 "\n", s.blocks);
    // Dividing as doubles keeps the fraction: 7 words in 2 blocks give 3.5. A lexicon without
    // blocks gives 0.0 here and for the fill.
    double perBlock = s.blocks ? static_cast<double>(s.lexicon.words) / static_cast<double>(s.blocks) : 0.0;
    // Each word counts as its length plus one byte, so 10 words of 60 bytes in total fill 70
    // bytes. That is set against the full capacity of all blocks and scaled to a percentage.
    double fill = s.blocks ? 100.0 * static_cast<double>(s.lexicon.totalLength + s.lexicon.words) /
                                 (static_cast<double>(s.blocks) * kDbBlockLength)
                           : 0.0;
    std::printf("words per block:    %.1f\n", perBlock);
    std::printf("block fill:         %.1f%%\n", fill);
    std::printf("word length:        min %" PRIu32 ", mean %.2f, max %" PRIu32 "\n", s.lexicon.minLength,
                Mean(s.lexicon), s.lexicon.maxLength);
    std::printf("common word length: min %" PRIu32 ", mean %.2f, max %" PRIu32 "\n", s.common.minLength,
                Mean(s.common), s.common.maxLength);
}

// nameEncoding: that of the file name (UTF-8 on Windows, where names come
// from the UTF-16 command line).
void PrintJson(const std::string& path, TextEncoding nameEncoding, uint64_t size, const DbHeader& h,
               const DbSummary& s) {
    std::string signature(h.signature, sizeof h.signature);
    double perBlock = s.blocks ? static_cast<double>(s.lexicon.words) / static_cast<double>(s.blocks) : 0.0;
    // The same ratio as in PrintText but left as a fraction: what prints there as 87.5% is 0.8750
    // here. Change the two formulas together, or the two outputs will disagree.
    double fill = s.blocks ? static_cast<double>(s.lexicon.totalLength + s.lexicon.words) /
                                 (static_cast<double>(s.blocks) * kDbBlockLength)
                           : 0.0;
    std::printf("{\n");
    std::printf("  \"file\": %s,\n", JsonText(path, nameEncoding).c_str());
    std::printf("  \"size\": %" PRIu64 ",\n", size);
    std::printf("  \"version\": %u,\n", h.version);
    // The signature is ASCII in every sound file; anything else is shown
    // as Latin-1 code points, which JSON can always hold.
    std::string sig;
    // Each byte is taken as a code point of its own, so 0xE9 becomes the two bytes C3 A9 and the
    // result is valid UTF-8 whatever the file holds.
    for (unsigned char c : signature) AppendUtf8(&sig, c);
    std::printf("  \"signature\": %s,\n", JsonString(sig).c_str());
    std::printf("  \"lexofst\": %" PRIu32 ",\n", h.lexofst);
    std::printf("  \"lexlen\": %" PRIu32 ",\n", h.lexlen);
    std::printf("  \"indofst\": %" PRIu32 ",\n", h.indofst);
    std::printf("  \"nidxwds\": %" PRIu32 ",\n", h.nidxwds);
    std::printf("  \"indswd\": %" PRIu32 ",\n", h.indswd);
    std::printf("  \"dicpln\": %" PRIu32 ",\n", h.dicpln);
    std::printf("  \"cwdofst\": %" PRIu32 ",\n", h.cwdofst);
    std::printf("  \"cwdlen\": %" PRIu32 ",\n", h.cwdlen);
    std::printf("  \"cwdmln\": %" PRIu32 ",\n", h.cwdmln);
    std::printf("  \"flags\": %" PRIu32 ",\n", h.flags);
    std::printf("  \"extended_ansi\": %s,\n", h.flags & kDbFlagExtendedAnsi ? "true" : "false");
    std::printf("  \"words\": %" PRIu64 ",\n", s.lexicon.words);
    std::printf("  \"common_words\": %" PRIu64 ",\n", s.common.words);
    std::printf("  \"blocks\": %" PRIu64 ",\n", s.blocks);
    std::printf("  \"words_per_block\": %.3f,\n", perBlock);
    std::printf("  \"block_fill\": %.4f,\n", fill);
    std::printf("  \"word_length\": {\"min\": %" PRIu32 ", \"mean\": %.3f, \"max\": %" PRIu32 "},\n",
                s.lexicon.minLength, Mean(s.lexicon), s.lexicon.maxLength);
    // The last member, so no comma follows it; a member added after this one must bring the comma
    // here, as JSON allows none before the closing brace.
    std::printf("  \"common_word_length\": {\"min\": %" PRIu32 ", \"mean\": %.3f, \"max\": %" PRIu32 "}\n",
                s.common.minLength, Mean(s.common), s.common.maxLength);
    std::printf("}\n");
}

// Opens the database, summarizes it, prints the figures and only then reports damage, so a damaged
// section still gets its partial counts shown. The exit status starts as yes and can only get
// worse from there.
int RunInfo(const CliArgs& args) {
    TextEncoding encoding;
    if (!ConsoleEncoding(args, &encoding)) return kExitError;
    const std::string& path = args.operands[0];
    OpenedDatabase db;
    if (!OpenUsableDatabase(args, path, true, &db)) return kExitError;
    const DbLayout& layout = db.layout;
    // Reads the sections through db.file.bytes, so it has to run before CloseDatabase. Both
    // printers work from this one summary.
    DbSummary s = DbSummarize(db.file.bytes, layout);
    // The path needs its own encoding here: with utf8Operands set it is UTF-8 even when the
    // console is not, and JsonText would otherwise decode it wrongly.
    if (args.Has("json"))
        PrintJson(path, args.utf8Operands ? TextEncoding::kUtf8 : encoding, db.file.bytes.size, layout.header, s);
    else
        PrintText(path, db.file.bytes.size, layout.header, s, encoding);
    int status = kExitYes;
    // Walks pointers to the members of s, not copies, because the comparison with &s.common below
    // is what tells the two sections apart. Both are looked at, so damage in the common words does
    // not hide damage in the lexicon.
    for (const DbSectionSummary* section : {&s.common, &s.lexicon}) {
        if (section->complete) continue;
        ReportDamagedSection(args, path, section->stoppedAt, section == &s.common, " and counted only up to it");
        status = kExitNo;
    }
    // A failure to close outranks the status found so far: a run that would have ended with 0 or 1
    // ends with 2, though its figures are already printed.
    if (!CloseDatabase(args, &db)) return kExitError;
    return status;
}

}  // namespace

// Of the exit statuses in the help text, 1 comes only from an incomplete section in RunInfo, while
// 2 covers a bad encoding option, a database that does not open and one that does not close.
const CliCommand kInfoCommand = {
    "info",
    "[OPTIONS] FILE",
    "show the header of a database and what it holds",
    "Shows the header's fields, the numbers of words and common words, the blocks\n"
    "of the lexicon, how full they are, the shortest, mean and longest word, the\n"
    "Extended_ANSI_Guessing flag and the file's size.  It checks nothing beyond what\n"
    "it reads: 'vaqdic check' does.\n"
    "\n"
    "Exit status: 0 done, 1 a section is damaged (its counts stop there), 2 an\n"
    "error.\n",
    {{"json", 'j', nullptr, "write the figures as one JSON object"}, EncodingOption()},
    1,
    1,
    RunInfo,
};
