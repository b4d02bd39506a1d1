// A test-side reader of "VAQDIC.DIC" that checks every invariant of the
// format, the way the separate reader relies on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DbContents {
    std::vector<std::string> problems;  // empty when the file is sound
    std::vector<std::string> commonWords;
    std::vector<std::string> lexiconWords;
    uint32_t field[10] = {};  // lexofst .. flags, in header order
};

enum DbField { kLexofst, kLexlen, kIndofst, kNidxwds, kIndswd, kDicpln, kCwdofst, kCwdlen, kCwdmln, kFlags };

DbContents ReadDatabase(const std::string& bytes);
