// The image under inputs that grow after they were measured.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "database/common_words.h"
#include "wordinput/line_reader.h"
#include "database/image.h"
#include "database/lexicon.h"
#include "vaqbuild/build_run.h"
#include "tests/db_check.h"
#include "tests/random_lists.h"
#include "tests/reference_model.h"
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

// The dictionary passes are built twice, for SSE2 and for AVX2; both must
// write the same database and print the same lines.
// Every word byte, upper case where there is one, behind a common prefix.
std::string EveryWordByte() {
    std::map<unsigned char, unsigned char> byFolded;
    for (unsigned c = 0x21; c < 256; ++c) {
        unsigned char f = FoldChar(static_cast<unsigned char>(c));
        if (!byFolded.count(f) || c != f) byFolded[f] = static_cast<unsigned char>(c);
    }
    std::string s;
    for (auto [folded, c] : byFolded) s += std::string("w") + static_cast<char>(c) + "tail\n";
    return s;
}

TEST(LexiconDeathTest, BothInstructionSetsBuildTheSameDatabase) {
    if (!ProcessorHasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    std::vector<std::pair<std::string, std::string>> lists = {{EveryWordByte(), "\xc0\xdf\x8a\n"}};
    for (unsigned seed = 1; seed <= 4; ++seed) lists.push_back(RandomLists(seed, 3000 * seed));
    for (const auto& [dictionary, common] : lists) {
        std::string databases[2], outputs[2];
        for (int avx2 = 0; avx2 < 2; ++avx2) {
            TempDir dir;
            WriteFile(dir / "VAQ_DICTIONARY.TXT", dictionary);
            WriteFile(dir / "VAQ_COMMONWORDS.TXT", common);
            // In a child, as a failed build ends its process.
            EXPECT_EXIT(
                {
                    if (chdir(dir.path().c_str()) != 0 || !freopen("out.txt", "w", stdout)) std::abort();
                    g_allowAvx2 = avx2 == 1;
                    BuildDatabase();
                    std::fflush(stdout);
                    std::_Exit(0);
                },
                ExitedWithCode(0), "");
            databases[avx2] = ReadFile(dir / "VAQDIC.DIC");
            outputs[avx2] = ReadFile(dir / "out.txt");
        }
        EXPECT_TRUE(databases[0] == databases[1]);
        EXPECT_TRUE(databases[1] == ModelBuildDatabase(dictionary, common).database);
        EXPECT_THAT(ReadDatabase(databases[1]).problems, testing::IsEmpty());
        EXPECT_EQ(outputs[0], outputs[1]);
        EXPECT_THAT(outputs[0], testing::HasSubstr("Successful completion!"));
    }
}

}  // namespace
