// The names of the builder's three files, in the current directory: the two
// word lists it reads and the database it writes.  Every message that names
// a file takes the name from here.
#pragma once

constexpr const char* kDictionaryName = "VAQ_DICTIONARY.TXT";
constexpr const char* kCommonWordsName = "VAQ_COMMONWORDS.TXT";
constexpr const char* kDatabaseName = "VAQDIC.DIC";
