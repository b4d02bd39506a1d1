// A plain, byte-at-a-time model of a successful build, written for clarity
// rather than speed, to check the tool's fast reader and writer against.
#pragma once

#include <string>
#include <vector>

struct ModelLine {
    bool hasWord;
    std::string word;  // folded
};

// The lines of a word list as the tool reads them; false when a line or a
// word is too long.
bool ModelReadLines(const std::string& raw, std::vector<ModelLine>* lines);

struct ModelBuild {
    bool ok;               // the inputs build a database
    std::string database;  // the bytes of "VAQDIC.DIC"
    std::string out;       // standard output of the run, the finish prompt included
};

// A word folded as the model folds it (the builder's rule, written apart
// from the builder's table).
std::string ModelFoldWord(std::string word);

ModelBuild ModelBuildDatabase(const std::string& dictionary, const std::string& commonWords);
