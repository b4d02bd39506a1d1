// A database that the reference model builds from two lists, opened with the
// reader as vaqdic opens one for many lookups: what the engine tests and the
// fuzz targets look words up in, with no file and no run of the tools.
#pragma once

#include <string>

#include "database/reader.h"
#include "testing/reference_model.h"

struct ModelDatabase {
    std::string bytes;
    DbLayout layout;
    std::string why;  // empty when the lists built a database whose layout was read
    DbBytes Bytes() const { return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}; }
};

inline ModelDatabase OpenModelDatabase(const std::string& dictionary, const std::string& commonWords) {
    ModelDatabase d;
    ModelBuild build = ModelBuildDatabase(dictionary, commonWords);
    if (!build.ok) {
        d.why = "the lists build no database";
        return d;
    }
    d.bytes = build.database;
    if (!DbReadLayout(d.Bytes(), &d.layout, &d.why)) return d;
    d.why.clear();
    DbPrepareLookups(d.Bytes(), &d.layout);
    return d;
}
