#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/gui/ErrorLog.h"
#include "testing/TempFolder.h"
#include "testing/TestFiles.h"

namespace fs = std::filesystem;

TEST(ErrorLog, LinesCarryTheDateAndEndInCrLf) {
    TempFolder temp;
    const fs::path path = temp.path / "error.log";
    writeFile(path, "kept\r\n");
    ErrorLog log(path.c_str());
    log.append("first");
    log.append("second: with a colon");
    const std::string text = readFile(path);
    // "Fri Jan  5 08:03:09 2024: text"
    EXPECT_THAT(text, ::testing::MatchesRegex(
                          "kept\r\n"
                          "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}: first\r\n"
                          "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}: "
                          "second: with a colon\r\n"));
}

// Eight threads at once: every entry arrives whole, on a line of its own.
TEST(ErrorLog, ConcurrentEntriesStayWhole) {
    TempFolder temp;
    const fs::path path = temp.path / "error.log";
    ErrorLog log(path.c_str());
    constexpr int THREADS = 8;
    constexpr int EACH = 200;
    const std::string filler(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < EACH; i++) {
                log.append((std::to_string(t) + "-" + std::to_string(i) + " " + filler).c_str());
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::istringstream lines(readFile(path));
    std::set<std::string> seen;
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        count++;
        ASSERT_TRUE(line.ends_with(" " + filler + "\r")) << line;
        const size_t colon = line.find(": ");
        ASSERT_NE(std::string::npos, colon);
        seen.insert(line.substr(colon + 2, line.find(' ', colon + 2) - colon - 2));
    }
    EXPECT_EQ(THREADS * EACH, count);
    EXPECT_EQ(static_cast<size_t>(THREADS * EACH), seen.size());
}

TEST(ErrorLog, UnwritableLogLosesTheEntryQuietly) {
    TempFolder temp;
    fs::create_directories(temp.path / "error.log");
    ErrorLog log((temp.path / "error.log").c_str());
    EXPECT_NO_THROW(log.append("lost"));
    EXPECT_TRUE(fs::is_empty(temp.path / "error.log"));
}

// The notice and the viewer get the full path, and entries keep going to the folder that was
// the working folder when the log was made.
TEST(ErrorLog, RelativePathIsFixedAtConstruction) {
    TempFolder temp;
    const fs::path before = fs::current_path();
    fs::current_path(temp.path);
    ErrorLog log;
    fs::current_path(before);
    const std::string full = (fs::canonical(temp.path) / "error.log").string();
    EXPECT_EQ(full, std::string(log.getPath().c_str()));
    EXPECT_EQ("A critical error occurred - details in " + full, std::string(log.notice().c_str()));
    log.append("entry");
    EXPECT_TRUE(readFile(temp.path / "error.log").ends_with(": entry\r\n"));
}

// One failing script must not fill the log: repeats within the window become one count line,
// written when another line comes, when the window has passed, or when the log closes.
TEST(ErrorLog, RepeatedEntriesAreCounted) {
    TempFolder temp;
    const fs::path path = temp.path / "error.log";
    std::chrono::steady_clock::time_point now{};
    {
        ErrorLog log(path.c_str(), std::chrono::seconds(60), [&] { return now; });
        for (int i = 0; i < 5; i++) {
            log.append("CGI stderr /x.pl: boom");
        }
        log.append("other");
        log.append("other");
        log.writeDue(); // within the minute: nothing yet
        now += std::chrono::seconds(61);
        log.writeDue();
        log.append("last");
        log.append("last");
    }
    std::istringstream lines(readFile(path));
    std::vector<std::string> texts;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_GE(line.size(), 27u) << line;
        ASSERT_EQ(": ", line.substr(24, 2)) << line; // after the date
        texts.push_back(line.substr(26, line.size() - 27));
    }
    EXPECT_EQ((std::vector<std::string>{"CGI stderr /x.pl: boom",
                                        "(the last message was repeated 4 more times)", "other",
                                        "(the last message was repeated once more)", "last",
                                        "(the last message was repeated once more)"}),
              texts);
}
