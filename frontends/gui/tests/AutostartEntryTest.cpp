/*
 * Tests AutostartEntry in three ways: the quoting of the Exec value, and writing, reading and
 * removing the entry in an autostart folder. An end-to-end run has gio launch the written entry,
 * while a shell script records the arguments it was started with.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "frontends/gui/AutostartEntry.h"
#include "testing/ChildProcess.h"
#include "testing/TempFolder.h"
#include "testing/TestFiles.h"

namespace fs = std::filesystem;

TEST(AutostartEntry, ExecValueQuotesAndEscapes) {
    struct Case {
        const char* program;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/ostrel_gui", R"("/usr/bin/ostrel_gui" -autostart)"},
        {"/opt/my apps/ostrel_gui", R"("/opt/my apps/ostrel_gui" -autostart)"},
        // Inside the quotes: \" \` \$ \\ ; then every backslash doubled for the file.
        {R"(/a"b)", R"("/a\\"b" -autostart)"},
        {"/a`b", R"("/a\\`b" -autostart)"},
        {"/a$b", R"("/a\\$b" -autostart)"},
        {R"(/a\b)", R"("/a\\\\b" -autostart)"},
        {"/100%/x", R"("/100%%/x" -autostart)"},
        {"/a\nb\tc", R"("/a\nb\tc" -autostart)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // SCOPED_TRACE names the program, so a failure shows which case it was.
        EXPECT_STREQ(c.exec, AutostartEntry::execValue(c.program).c_str());
    }
}

TEST(AutostartEntry, SetReadAndClear) {
    TempFolder temp;
    const std::string path = AutostartEntry::pathIn(temp.path.c_str()).c_str();
    // The entry sits in an autostart folder below the given base; an empty base gives an empty
    // path.
    EXPECT_EQ((temp.path / "autostart/ostrel_gui.desktop").string(), path);
    EXPECT_EQ("", std::string(AutostartEntry::pathIn("").c_str()));
    EXPECT_FALSE(AutostartEntry::isSet(path.c_str()));

    // The folder is made on the way.
    ASSERT_TRUE(AutostartEntry::set(path.c_str(), true, "/usr/bin/ostrel_gui"));
    EXPECT_TRUE(AutostartEntry::isSet(path.c_str()));
    // The whole file is compared, so any extra, missing or reordered key fails.
    EXPECT_EQ("[Desktop Entry]\nType=Application\nName=Ostrel with PHP 5.4.3\n"
              "Exec=\"/usr/bin/ostrel_gui\" -autostart\n",
              readFile(path));
    // Exactly one file in the folder: no temporary or backup file is left beside the entry.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(temp.path / "autostart"),
                               fs::directory_iterator()));

    // Switched off by the desktop's own settings: reads as not set.
    writeFile(path, "[Desktop Entry]\nType=Application\nHidden = true\nExec=x\n");
    // Blanks around = still count, and Hidden=true makes the entry read as not set.
    EXPECT_FALSE(AutostartEntry::isSet(path.c_str()));
    writeFile(path, "[Desktop Entry]\nHidden=false\n[Other]\nHidden=true\n");
    // Only [Desktop Entry] is read for Hidden; the later group's Hidden=true does not count.
    EXPECT_TRUE(AutostartEntry::isSet(path.c_str()));

    // Switching off deletes the file; the empty program path is not used then.
    EXPECT_TRUE(AutostartEntry::set(path.c_str(), false, ""));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(AutostartEntry::isSet(path.c_str()));

    // A file where the folder should be: the failure is reported, nothing thrown.
    TempFolder blocked;
    // A plain file named autostart makes creating the folder fail.
    writeFile(blocked.path / "autostart", "");
    EXPECT_FALSE(AutostartEntry::set(AutostartEntry::pathIn(blocked.path.c_str()).c_str(), true,
                                     "/usr/bin/ostrel_gui"));
}

// The desktop's own launcher reads the written file and starts the program with exactly its
// path and -autostart, however odd the path.
TEST(AutostartEntry, LauncherStartsTheProgramFromTheWrittenEntry) {
    // The end-to-end test needs the gio launcher and is skipped without it.
    if (!fs::exists("/usr/bin/gio")) {
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed: run scripts/install-deps";
    }
    TempFolder temp;
    // Backslash, $HOME, double quotes and backquotes in the folder name would each be interpreted
    // by the launcher if the quoting were lost.
    const fs::path folder = temp.path / R"(my apps\with $HOME "and" `quotes`)";
    const fs::path program = folder / "stand-in";
    const fs::path out = temp.path / "args.txt";
    // The script writes to .part and renames, so the test never reads a half-written file.
    writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" + out.string() + ".part\"\n"
                       "mv \"" + out.string() + ".part\" \"" + out.string() + "\"\n");
    fs::permissions(program, fs::perms::owner_all);
    const std::string entry = AutostartEntry::pathIn(temp.path.c_str()).c_str();
    ASSERT_TRUE(AutostartEntry::set(entry.c_str(), true, program.c_str()));

    ChildProcess gio(temp.path, {"/usr/bin/gio", "launch", entry});
    ASSERT_EQ(0, gio.waitExit().value_or(-1)) << gio.err();
    // gio can return before the script has run, so the test polls for up to 100 × 50 ms = 5 s.
    for (int i = 0; i < 100 && !fs::exists(out); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // $0 must be the program path exactly, followed by -autostart as the only argument.
    EXPECT_EQ(program.string() + "\n-autostart\n", readFile(out));
}
