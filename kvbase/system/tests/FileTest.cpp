/*
 * Exercises KvFile against real files in the temporary directory that TempDirTest provides,
 * writing them with put and reading them back with get. The tests cover how errors are identified
 * by message, id and system error code. They cover short reads that report how many bytes arrived
 * before the end of the file, and line reading with CR LF and LF endings, including endings that
 * cross internal block edges. Further tests cover append and truncate creation, concurrent
 * appends, positioning modes with mark and reset, sizes above 32 bits, close-on-exec descriptors,
 * the FILE stream view and the $ repository name syntax.
 */
#include <fcntl.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/system/tests/TempDirTest.h"

#include "kvbase/core/KvException.h"
#include "kvbase/system/KvFile.h"

namespace {

namespace fs = std::filesystem;

class KvFileTest : public TempDirTest {
protected:

    // Copies exactly length() bytes instead of stopping at the first NUL, so lines that contain a
    // zero byte, as in ReadsLines, compare whole.
    static std::string lineOf(const KvString& s) { return std::string(s.c_str(), s.length()); }

};

// A missing file gives KvFileNotFoundException with id -1 and ENOENT. A missing parent directory
// gives the general KvFileException with id -2 and a different message. Creating into a missing
// directory reports id -1 with its own message.
TEST_F(KvFileTest, MissingFileAndMissingDirectoryAreDifferentFailures) {
    KvFile f;
    std::string missing = path("missing.txt");
    try {
        f.open(missing.c_str(), false);
        FAIL() << "no exception";
    } catch (const KvFileNotFoundException& e) {
        EXPECT_EQ(std::string(e.getMessage().c_str()), "File not found: " + missing);
        EXPECT_EQ(e.getId(), -1);
        EXPECT_EQ(e.getSysErrCode(), static_cast<KvULong>(ENOENT));
    }
    std::string inMissingDir = path("nodir/x.txt");
    try {
        f.open(inMissingDir.c_str(), false);
        FAIL() << "no exception";
    } catch (const KvFileException& e) {
        EXPECT_EQ(std::string(e.getMessage().c_str()), "Cannot open file: " + inMissingDir);
        EXPECT_EQ(e.getId(), -2);
    }
    // A directory is no file, although Linux would open it read-only.
    try {
        f.open(dir.c_str(), false);
        FAIL() << "no exception";
    } catch (const KvFileException& e) {
        EXPECT_EQ(e.getId(), -2);
        EXPECT_EQ(e.getSysErrCode(), static_cast<KvULong>(EISDIR));
    }
    // None of the failed opens leaves the object open.
    EXPECT_FALSE(f.isOpen());
    try {
        f.create(path("nodir/y.txt").c_str(), false);
        FAIL() << "no exception";
    } catch (const KvFileException& e) {
        EXPECT_EQ(std::string(e.getMessage().c_str()),
                  "Cannot create file: " + path("nodir/y.txt"));
        EXPECT_EQ(e.getId(), -1);
    }
}

// The content is 100 bytes cycling A to Z. Reading 100 bytes from position 60 puts the 40
// remaining bytes into the buffer before KvEOFException is thrown, and getEOFBytes reports those
// 40.
TEST_F(KvFileTest, ShortReadDeliversRestAndReportsEOFBytes) {
    std::string content;
    for (int i = 0; i < 100; i++) {
        content += static_cast<char>('A' + i % 26);
    }
    put("data.bin", content);
    KvFile f(path("data.bin").c_str());
    EXPECT_EQ(f.getSize(), 100u);
    f.setPos(60);
    char buf[100] = {};
    try {
        f.read(buf, 100);
        FAIL() << "no exception";
    } catch (const KvEOFException& e) {
        EXPECT_EQ(std::string(e.getMessage().c_str()), "End of file reached.");
        EXPECT_EQ(e.getId(), -1);
    }
    EXPECT_EQ(f.getEOFBytes(), 40u);
    EXPECT_EQ(std::string(buf, 40), content.substr(60));
    // End of file is no error state; the count stays until the next read that reaches the end.
    f.setPos(0);
    f.read(buf, 10);
    EXPECT_EQ(std::string(buf, 10), content.substr(0, 10));
    EXPECT_EQ(f.getEOFBytes(), 40u);
    f.setPos(100);
    // At position 100 no byte is left, so the count of bytes delivered before the end becomes 0.
    EXPECT_THROW(f.readByte(), KvEOFException);
    EXPECT_EQ(f.getEOFBytes(), 0u);

    // read(KvString&) fills capacity - 1 bytes and leaves the length alone at the end.
    f.setPos(0);
    KvString s(30);
    f.read(s);
    EXPECT_EQ(lineOf(s), content.substr(0, 30));
    f.setPos(90);
    s.truncate(0);
    // With 10 bytes left and room for 30, the read throws. getEOFBytes says 10 arrived, while the
    // string's length stays 0.
    EXPECT_THROW(f.read(s), KvEOFException);
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(f.getEOFBytes(), 10u);
}

// Each case lists the content and the lines readln must give. A line ends at LF, one CR just
// before the LF is dropped, and a final line without LF still counts. No empty line appears after
// a trailing LF, and "a\r\r\n" shows that only one CR is stripped.
TEST_F(KvFileTest, ReadsLines) {
    const std::string x127(127, 'x');
    const std::string x128(128, 'y');
    const std::string x300(300, 'z');
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"\n\r\n", {"", ""}},
        {"a\r\r\n", {"a\r"}},
        {x300 + "\r\nnext", {x300, "next"}},
        // Carriage return at the end of one block, line feed at the start of the next.
        {x127 + "\r\n" + "tail", {x127, "tail"}},
        // A last line of exactly one block without a line feed.
        {x128, {x128}},
        {x128 + "\n" + x128, {x128, x128}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content.substr(0, 20)));
        put("lines.txt", c.content);
        KvFile f(path("lines.txt").c_str());
        // Starting from "junk" shows that readln clears the string when it returns false, even on
        // an empty file.
        KvString line("junk");
        std::vector<std::string> got;
        while (f.readln(line)) {
            got.push_back(lineOf(line));
        }
        EXPECT_EQ(got, c.lines);
        // After the last line, readln returns false with an empty string and stays false when
        // called again.
        EXPECT_EQ(line.length(), 0u);
        EXPECT_FALSE(f.readln(line));
    }
}

// "first\r\n" is 7 bytes, so after the first line the position lies just past the LF and a raw
// read continues with "sec". readln then returns the rest of that line, "ond".
TEST_F(KvFileTest, ReadlnLeavesPositionAfterLineFeed) {
    put("mixed.txt", "first\r\nsecond\nthird");
    KvFile f(path("mixed.txt").c_str());
    KvString line;
    ASSERT_TRUE(f.readln(line));
    EXPECT_EQ(f.getPos(), 7u);
    char c[3];
    f.read(c, 3);
    EXPECT_EQ(std::string(c, 3), "sec");
    ASSERT_TRUE(f.readln(line));
    EXPECT_EQ(lineOf(line), "ond");
}

// Creating with true appends: the position starts at the old size 3 and writes land after "old".
// writeln adds CR LF for both char pointers and KvString, while write adds nothing. Creating with
// false truncates the file to 0.
TEST_F(KvFileTest, CreateTruncatesOrAppendsAndWritelnEndsWithCrLf) {
    put("out.txt", "old");
    KvFile f;
    f.create(path("out.txt").c_str(), true);
    EXPECT_EQ(f.getPos(), 3u);
    f.writeln("x");
    f.writeln(KvString("y"));
    f.write(KvString("z"));
    f.close();
    EXPECT_EQ(get("out.txt"), "oldx\r\ny\r\nz");

    f.create(path("out.txt").c_str(), false);
    EXPECT_EQ(f.getSize(), 0u);
    f.writeln("x");
    f.close();
    EXPECT_EQ(get("out.txt"), "x\r\n");
}

// Four threads each write 300 lines of 100 equal letters plus CR LF, so the file must be 4 × 300 ×
// 102 = 122400 bytes. Every line read back must be 100 copies of its first letter, which fails if
// two writes interleave inside a line.
TEST_F(KvFileTest, ConcurrentAppendsKeepLinesWhole) {
    const int threads = 4;
    const int lines = 300;
    std::barrier ready(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([this, t, &ready] {
            std::string text(100, static_cast<char>('a' + t));
            // Each writer keeps its own descriptor open, as a log does; all start together.
            KvFile f;
            f.create(path("log.txt").c_str(), true);
            // The barrier holds every thread until all four have their descriptor open, so the
            // writes overlap.
            ready.arrive_and_wait();
            for (int i = 0; i < lines; i++) {
                f.writeln(text.c_str());
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    KvFile f(path("log.txt").c_str());
    EXPECT_EQ(f.getSize(), static_cast<KvULong>(threads * lines * 102));
    KvString line;
    int count = 0;
    while (f.readln(line)) {
        // ASSERT stops the read loop at the first broken line instead of reporting every line
        // after it.
        ASSERT_EQ(line.length(), 100u);
        ASSERT_EQ(std::string(line.c_str()), std::string(100, line.c_str()[0]));
        count++;
    }
    EXPECT_EQ(count, threads * lines);
}

// The content is 20 bytes, and the mark at 10 survives a read and a change of mode. In POS_END, -2
// means 18, the byte 'i'. After that read the position is 19, so POS_CURRENT -5 gives 14. skip(-4)
// goes back to 10, and skip(-11) would reach -1 and throws.
TEST_F(KvFileTest, PositioningAndMarkReset) {
    put("pos.txt", "0123456789abcdefghij");
    KvFile f(path("pos.txt").c_str());
    f.setPos(10);
    f.mark();
    char buf[5];
    f.read(buf, 5);
    f.setPosMode(KvFileIO::POS_END);
    f.reset();
    EXPECT_EQ(f.getPos(), 10u);
    // The mode survives the reset.
    f.setPos(-2);
    EXPECT_EQ(f.readByte(), 'i');
    f.setPosMode(KvFileIO::POS_CURRENT);
    f.setPos(-5);
    EXPECT_EQ(f.getPos(), 14u);
    f.skip(-4);
    EXPECT_EQ(f.getPos(), 10u);
    EXPECT_THROW(f.skip(-11), KvFileException);
    f.setPosMode(KvFileIO::POS_BEGIN);
    try {
        f.setPos(-1);
        FAIL() << "no exception";
    } catch (const KvFileException& e) {
        EXPECT_EQ(std::string(e.getMessage().c_str()), "Cannot set file pointer.");
        EXPECT_EQ(e.getId(), -5);
    }
    // Past the end is allowed; reading there is the end of the file.
    f.setPos(1000);
    EXPECT_EQ(f.getPos(), 1000u);
    EXPECT_THROW(f.readByte(), KvEOFException);
}

// ftruncate makes the file sparse at 5000000000 bytes, above 2^32 = 4294967296. getSize64 reports
// the size whole, while getSize throws id -5 instead of returning the wrapped value 705032704.
TEST_F(KvFileTest, SizesBeyond32BitsAreRefusedNotCut) {
    {
        KvFile f;
        f.create(path("big.bin").c_str(), false);
        ASSERT_EQ(ftruncate(f.getFileHandle(), 5000000000LL), 0);
    }
    KvFile f(path("big.bin").c_str());
    EXPECT_EQ(f.getSize64(), 5000000000LL);
    try {
        f.getSize();
        FAIL() << "no exception";
    } catch (const KvFileException& e) {
        EXPECT_EQ(std::string(e.getMessage().c_str()), "Cannot get file size.");
        EXPECT_EQ(e.getId(), -5);
    }
}

// KvFile(name) opens read-only, so write fails with id -3. A second close does nothing. After
// closing, writes and reads throw, and flush throws with id -5.
TEST_F(KvFileTest, WriteAndFlushFailures) {
    put("ro.txt", "abc");
    KvFile f(path("ro.txt").c_str());
    try {
        f.write("x");
        FAIL() << "no exception";
    } catch (const KvFileException& e) {
        EXPECT_EQ(std::string(e.getMessage().c_str()), "Cannot write file.");
        EXPECT_EQ(e.getId(), -3);
    }
    f.close();
    f.close();
    EXPECT_THROW(f.write("x"), KvFileException);
    EXPECT_THROW(f.readByte(), KvFileException);
    try {
        f.flush();
        FAIL() << "no exception";
    } catch (const KvFileException& e) {
        EXPECT_EQ(std::string(e.getMessage().c_str()), "Cannot flush file.");
        EXPECT_EQ(e.getId(), -5);
    }
    // The name of the last file stays after closing.
    EXPECT_EQ(std::string(f.getFilename().c_str()), path("ro.txt"));
}

// Descriptors from both open and create carry FD_CLOEXEC, so child processes do not inherit them.
// After the scope the objects have been destroyed and fd is closed, so fcntl on it returns -1.
TEST_F(KvFileTest, DescriptorsAreCloseOnExecAndReleased) {
    put("fd.txt", "abc");
    int fd;
    {
        KvFile f(path("fd.txt").c_str());
        fd = f.getFileHandle();
        ASSERT_GE(fd, 0);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        KvFile g;
        g.create(path("fd2.txt").c_str(), true);
        EXPECT_NE(fcntl(g.getFileHandle(), F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// getFileStream returns the same FILE for repeated calls and reads through it from position 0.
// open with true gives a writable stream: "J" written at position 0 overwrites the "H" of "hello"
// without truncating the file.
TEST_F(KvFileTest, StreamFollowsAccessMode) {
    put("stream.txt", "hello");
    {
        KvFile f(path("stream.txt").c_str());
        FILE* s = f.getFileStream();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(f.getFileStream(), s);
        char buf[6] = {};
        EXPECT_EQ(fread(buf, 1, 5, s), 5u);
        EXPECT_STREQ(buf, "hello");
    }
    KvFile f;
    f.open(path("stream.txt").c_str(), true);
    // The conversion to FILE* gives a stream that writes into the open file.
    FILE* s = static_cast<FILE*>(f);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fputs("J", s), 1);
    f.flush();
    f.close();
    EXPECT_EQ(get("stream.txt"), "Jello");
}

// A name starting with $ must name an archive and a member separated by a colon. Without the
// colon, open throws KvRepositoryFileException with system error 0 and leaves nothing open.
TEST_F(KvFileTest, RepositoryNameWithoutColonIsRefused) {
    for (const char* name : {"$", "$data.rep"}) {
        KvFile f;
        try {
            f.open(name, false);
            FAIL() << "no exception";
        } catch (const KvRepositoryFileException& e) {
            EXPECT_EQ(std::string(e.getMessage().c_str()),
                      "Unknown repository file format. $<repository>:<filename>");
            EXPECT_EQ(e.getSysErrCode(), 0u);
        }
        EXPECT_FALSE(f.isOpen());
    }
}

} // namespace
