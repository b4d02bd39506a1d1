// The image under inputs that grow after they were measured.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "database/common_words.h"
#include "database/image.h"
#include "database/lexicon.h"
#include "tests/test_files.h"

using testing::Eq;
using testing::ExitedWithCode;

namespace {

TextStream g_stream;

std::string ManyWords(size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i) s += "word" + std::to_string(100000 + i) + "\n";
    return s;
}

// The image is made for two empty files: 4656 bytes.  Each list then turns
// out larger than that when it is read.
TEST(ImageDeathTest, AGrownInputIsReportedBeforeAnyWritePastTheImage) {
    struct Case {
        const char* what;
        std::string dictionary, common, err;
    } cases[] = {
        {"common words", "", ManyWords(6000),
         "File VAQ_COMMONWORDS.TXT has grown since it was measured: the database image of 4656 bytes has no room for it.\n"},
        {"dictionary", ManyWords(2000), "",
         "File VAQ_DICTIONARY.TXT has grown since it was measured: the database image of 4656 bytes has no room for it.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "VAQ_DICTIONARY.TXT", c.dictionary);
        WriteFile(dir / "VAQ_COMMONWORDS.TXT", c.common);
        EXPECT_EXIT(
            {
                if (chdir(dir.path().c_str()) != 0) std::abort();
                CreateImage(0, 0);
                OpenTextStream(&g_stream, "VAQ_COMMONWORDS.TXT", "%s");
                BuildCommonWords(&g_stream);
                OpenTextStream(&g_stream, "VAQ_DICTIONARY.TXT", "%s");
                BuildLexicon(&g_stream);
                std::exit(0);
            },
            ExitedWithCode(1), Eq(c.err))
            << c.what;
    }
}

}  // namespace
