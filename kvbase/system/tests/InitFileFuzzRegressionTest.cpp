// Inputs found by fuzzing init files (fuzz/fuzz_init_file.cpp).
#include <string>

#include <gtest/gtest.h>

#include "kvbase/system/tests/TempDirTest.h"

#include "kvbase/system/KvInitFile.h"

namespace {

class InitFileFuzzRegressionTest : public TempDirTest {};

// A separator ending in a blank: the saved line "key: " once lost its trailing blank to the
// line trim, so the pair with the empty value vanished on the next read.
TEST_F(InitFileFuzzRegressionTest, EmptyValueSurvivesSeparatorEndingInBlank) {
    for (const char* separator : {": ", " = ", "\t"}) {
        SCOPED_TRACE(separator);
        KvInitFile ini;
        ini.putValue("empty", "");
        ini.putValue("full", "v");
        ini.save(path("saved.txt").c_str(), separator);

        KvInitFile again;
        again.open(path("saved.txt").c_str(), separator);
        EXPECT_EQ(again.size(), 2u);
        EXPECT_STREQ(again.getValue("empty"), "");
        EXPECT_STREQ(again.getValue("full"), "v");
        again.save(path("again.txt").c_str(), separator);
        EXPECT_EQ(get("again.txt"), get("saved.txt"));
    }
}

// The first input: a value that trims to nothing after the separator " = ".
TEST_F(InitFileFuzzRegressionTest, FuzzInputReadsBackToItself) {
    put("init.txt", std::string("2\r= = \0\x0c\xa2", 9));
    KvInitFile ini;
    ini.open(path("init.txt").c_str(), " = ");
    ASSERT_EQ(ini.size(), 1u);
    EXPECT_STREQ(ini.getValue("2\r="), "");
    ini.save(path("saved.txt").c_str(), " = ");
    EXPECT_EQ(get("saved.txt"), "2\r= = \r\n");

    KvInitFile again;
    again.open(path("saved.txt").c_str(), " = ");
    EXPECT_EQ(again.size(), 1u);
    EXPECT_STREQ(again.getValue("2\r="), "");
}

// Leading blanks and comments keep their meaning, and a separator inside the value stays there.
TEST_F(InitFileFuzzRegressionTest, LeadingBlanksAndCommentsUnchanged) {
    put("init.txt", " \t # x: 1\n \tk: v: w \r\nnosep:\n  : only value\n");
    KvInitFile ini;
    ini.open(path("init.txt").c_str(), ": ");
    EXPECT_EQ(ini.size(), 2u);
    EXPECT_STREQ(ini.getValue("# x"), "");
    EXPECT_STREQ(ini.getValue("k"), "v: w");
    EXPECT_STREQ(ini.getValue(""), "only value");
    EXPECT_STREQ(ini.getValue("nosep"), "");
}

} // namespace
