/*
 * Tests KvRepository, which packs files into one archive, and KvRepositoryFile, which reads one
 * member of it either directly or through KvFile under a name of the form $archive:member. The
 * fixture builds an archive holding a.txt with abc and an empty b.txt. The tests check the
 * archive's byte layout, member-relative reads and positioning, and lookup errors. They also check
 * a cached directory that is counted per archive and dropped at the last close, the rejection of
 * damaged archives, and the rules for adding files. le32 and setLe32 read and patch little-endian
 * fields in the raw bytes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/system/tests/TempDirTest.h"

#include "kvbase/core/KvException.h"
#include "kvbase/system/KvFile.h"
#include "kvbase/system/KvRepository.h"
#include "kvbase/system/KvRepositoryFile.h"

namespace {

namespace fs = std::filesystem;

// Reads the four bytes at at as a little-endian unsigned value. The top byte is widened to
// uint32_t before the shift by 24 so it never shifts into the sign bit of int.
uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// Writes v as four little-endian bytes at at, overwriting what is there; s must already hold at +
// 4 bytes.
void setLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        s[at + i] = static_cast<char>(v >> (8 * i));
    }
}

class KvRepositoryTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        put("a.txt", "abc");
        put("b.txt", "");
        archive = path("arch.rep");
        KvRepository repo;
        repo.create(archive.c_str());
        repo.addFile(path("a.txt").c_str(), "a.txt");
        repo.addFile(path("b.txt").c_str(), "b.txt");
        repo.close();
    }

    // Builds the $archive:member name for the fixture's archive.
    std::string member(const std::string& name) const { return "$" + archive + ":" + name; }

    std::string archive;
};

// The checked layout is a 22-byte header starting with the 10-byte tag, then one 269-byte record
// per member, then the data. Each record holds an offset, a size, a 260-byte name and one more
// byte. With two members the data starts at 22 + 2 × 269 = 560: a.txt lies at 560 with size 3,
// b.txt at 563 with size 0, and the file is 563 bytes long. The field at 18 is the record count,
// and the one at 14 equals 541, the bytes after the header.
TEST_F(KvRepositoryTest, ArchiveLayout) {
    std::string a = get("arch.rep");
    ASSERT_EQ(a.size(), 22u + 2 * 269 + 3);
    EXPECT_EQ(a.substr(0, 10), std::string("REPOS09\0\0\0", 10));
    EXPECT_EQ(le32(a, 10), 0u);
    EXPECT_EQ(le32(a, 14), 541u);
    EXPECT_EQ(le32(a, 18), 2u);
    EXPECT_EQ(le32(a, 22), 560u);
    EXPECT_EQ(le32(a, 26), 3u);
    EXPECT_EQ(a.substr(30, 260), std::string("a.txt") + std::string(255, '\0'));
    EXPECT_EQ(a[290], '\0');
    EXPECT_EQ(le32(a, 22 + 269), 563u);
    EXPECT_EQ(le32(a, 26 + 269), 0u);
    EXPECT_EQ(a.substr(30 + 269, 6), std::string("b.txt\0", 6));
    EXPECT_EQ(a.substr(560), "abc");
    // Closing leaves no .tmp file beside the archive.
    EXPECT_FALSE(fs::exists(path("arch.rep.tmp")));
}

// Through KvFile the member behaves like a 3-byte file. Positions count from the member's start,
// and getFilename gives the member name. A short read from position 1 delivers "bc" with
// getEOFBytes 2, while reading exactly to the end and then one more byte reports 0 delivered.
TEST_F(KvRepositoryTest, ReadsMemberThroughKvFile) {
    KvFile f(member("a.txt").c_str());
    EXPECT_EQ(f.getSize(), 3u);
    EXPECT_EQ(std::string(f.getFilename().c_str()), "a.txt");
    char buf[3];
    f.read(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(f.getPos(), 3u);
    EXPECT_THROW(f.read(buf, 1), KvEOFException);
    EXPECT_EQ(f.getEOFBytes(), 0u);
    f.setPos(1);
    try {
        f.read(buf, 3);
        FAIL() << "no exception";
    } catch (const KvEOFException&) {
    }
    EXPECT_EQ(f.getEOFBytes(), 2u);
    EXPECT_EQ(std::string(buf, 2), "bc");
    // The archive underneath is open read-only.
    EXPECT_EQ(fcntl(f.getFileHandle(), F_GETFL) & O_ACCMODE, O_RDONLY);
    try {
        f.write("x");
        FAIL() << "no exception";
    } catch (const KvFileException& e) {
        EXPECT_EQ(std::string(e.getMessage().c_str()), "Cannot write file.");
        EXPECT_EQ(e.getId(), -3);
    }
    KvFile empty(member("b.txt").c_str());
    KvString line;
    EXPECT_FALSE(empty.readln(line));
    EXPECT_THROW(empty.readByte(), KvEOFException);

    // KvRepositoryFile refuses writes with its own exception type.
    KvRepositoryFile direct(archive.c_str(), "a.txt");
    try {
        direct.writeln("x");
        FAIL() << "no exception";
    } catch (const KvRepositoryFileException& e) {
        EXPECT_EQ(std::string(e.getMessage().c_str()),
                  "Writing to a repository file is not allowed.");
    }
}

// The member ends after "two", at position 8, although the next member's bytes follow in the
// archive. readln stops there and does not read on into "\nthree".
TEST_F(KvRepositoryTest, LinesStopAtMemberEnd) {
    put("lines.txt", "one\r\ntwo");
    put("next.txt", "\nthree\n");
    KvRepository repo;
    repo.create(path("lines.rep").c_str());
    repo.addFile(path("lines.txt").c_str(), "lines.txt");
    repo.addFile(path("next.txt").c_str(), "next.txt");
    repo.close();
    KvFile f(("$" + path("lines.rep") + ":lines.txt").c_str());
    KvString line;
    ASSERT_TRUE(f.readln(line));
    EXPECT_STREQ(line.c_str(), "one");
    EXPECT_EQ(f.getPos(), 5u);
    ASSERT_TRUE(f.readln(line));
    EXPECT_STREQ(line.c_str(), "two");
    EXPECT_FALSE(f.readln(line));
    EXPECT_EQ(f.getPos(), 8u);
}

// digits.txt lies after a.txt in the archive, yet its positions are member-relative, from 0 to 10.
// POS_BEGIN refuses anything past 10 or below 0. POS_CURRENT stops forward moves at 10 but refuses
// going below 0, and POS_END accepts 0 down to -10. A refused move leaves the position where it
// was.
TEST_F(KvRepositoryTest, MemberPositioning) {
    put("digits.txt", "0123456789");
    KvRepository repo;
    repo.create(path("d.rep").c_str());
    repo.addFile(path("a.txt").c_str(), "a.txt");
    repo.addFile(path("digits.txt").c_str(), "digits.txt");
    repo.close();
    KvRepositoryFile f(path("d.rep").c_str(), "digits.txt");
    struct Case {
        KvFileIO::PosMode mode;
        int start;
        int distance;
        int expected; // -1: refused
    } cases[] = {
        {KvFileIO::POS_BEGIN, 0, 4, 4},    {KvFileIO::POS_BEGIN, 5, 10, 10},
        {KvFileIO::POS_BEGIN, 5, 11, -1},  {KvFileIO::POS_BEGIN, 5, -1, -1},
        {KvFileIO::POS_CURRENT, 5, 3, 8},  {KvFileIO::POS_CURRENT, 5, 100, 10},
        {KvFileIO::POS_CURRENT, 5, -5, 0}, {KvFileIO::POS_CURRENT, 5, -6, -1},
        {KvFileIO::POS_END, 5, 0, 10},     {KvFileIO::POS_END, 5, -10, 0},
        {KvFileIO::POS_END, 5, -11, -1},   {KvFileIO::POS_END, 5, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.start << " " << c.distance);
        f.setPosMode(KvFileIO::POS_BEGIN);
        f.setPos(c.start);
        f.setPosMode(c.mode);
        if (c.expected < 0) {
            EXPECT_THROW(f.setPos(c.distance), KvFileException);
            EXPECT_EQ(f.getPos(), static_cast<KvULong>(c.start));
        } else {
            f.setPos(c.distance);
            EXPECT_EQ(f.getPos(), static_cast<KvULong>(c.expected));
        }
    }
    f.setPosMode(KvFileIO::POS_BEGIN);
    f.setPos(2);
    // skip also stops at the member end: 2 + 1000 gives 10, while -11 from 10 would go below 0 and
    // throws.
    f.skip(1000);
    EXPECT_EQ(f.getPos(), 10u);
    EXPECT_THROW(f.skip(-11), KvFileException);
    f.setPos(3);
    f.mark();
    EXPECT_EQ(f.readByte(), '3');
    f.reset();
    EXPECT_EQ(f.readByte(), '3');
}

// Loading a missing name throws with id -1 and the name in the message. The same object can then
// load a member that exists.
TEST_F(KvRepositoryTest, LookupFailures) {
    {
        KvRepositoryFile f(archive.c_str(), nullptr);
        try {
            f.load("missing");
            FAIL() << "no exception";
        } catch (const KvFileNotFoundException& e) {
            EXPECT_EQ(std::string(e.getMessage().c_str()), "File not found in repository: missing");
            EXPECT_EQ(e.getId(), -1);
        }
        f.load("a.txt");
        EXPECT_EQ(f.getSize(), 3u);
    }
    // A missing member gives back its use of the cached directory.
    EXPECT_THROW(KvFile(member("missing").c_str()), KvFileNotFoundException);
    EXPECT_FALSE(KvRepositoryFile::isCached(archive.c_str()));

    // A plain text file under the $ syntax is refused as no repository, with the member name in
    // the message. A missing archive gives KvFileNotFoundException instead.
    put("plain.txt", "just some text that is long enough");
    try {
        KvFile f(("$" + path("plain.txt") + ":x").c_str());
        FAIL() << "no exception";
    } catch (const KvRepositoryFileException& e) {
        EXPECT_EQ(std::string(e.getMessage().c_str()), "No repository file: x");
        EXPECT_EQ(e.getId(), -1);
    }
    EXPECT_THROW(KvFile(("$" + path("none.rep") + ":x").c_str()), KvFileNotFoundException);
}

// The use count rises with each open member of the same archive, whether opened by KvFile or by
// KvRepositoryFile. It falls as each one closes, and the cache entry is gone after the last.
TEST_F(KvRepositoryTest, ReadersShareOneDirectory) {
    {
        KvFile first(member("a.txt").c_str());
        EXPECT_EQ(KvRepositoryFile::getCacheUseCount(archive.c_str()), 1u);
        {
            KvRepositoryFile second(archive.c_str(), "b.txt");
            EXPECT_EQ(KvRepositoryFile::getCacheUseCount(archive.c_str()), 2u);
        }
        EXPECT_EQ(KvRepositoryFile::getCacheUseCount(archive.c_str()), 1u);
        first.close();
        EXPECT_FALSE(KvRepositoryFile::isCached(archive.c_str()));
    }

    // Many threads opening and reading members of one archive at once.
    std::atomic<int> good{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; t++) {
        // Six threads each open members of one archive 200 times. Even rounds must read the line
        // abc from a.txt, and odd rounds must find b.txt empty. Every matching round counts, so
        // all 1200 must match, and afterwards no cache entry remains.
        workers.emplace_back([&] {
            for (int i = 0; i < 200; i++) {
                KvFile f(member(i % 2 == 0 ? "a.txt" : "b.txt").c_str());
                KvString line;
                bool got = f.readln(line);
                if ((i % 2 == 0) == got && (!got || std::strcmp(line.c_str(), "abc") == 0)) {
                    good++;
                }
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    EXPECT_EQ(good.load(), 6 * 200);
    EXPECT_FALSE(KvRepositoryFile::isCached(archive.c_str()));
}

// Every damaged copy must throw KvRepositoryFileException with id -1 and leave no cache entry.
// Cuts at 0, 10 and 21 end inside the header. Cuts at 22, 100, 291, 559 and 562 end inside the
// records or data, and 562 leaves a.txt one byte short. The patched copies claim 0xFFFFFFFF
// records, an offset or size past the end of the file, or an offset of 30 that points into the
// directory.
TEST_F(KvRepositoryTest, DamagedArchivesAreRejected) {
    const std::string good = get("arch.rep");
    std::vector<std::pair<std::string, std::string>> bad;
    for (size_t cut : {0, 10, 21}) {
        bad.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));
    }
    for (size_t cut : {22, 100, 291, 559, 562}) {
        bad.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));
    }
    std::string manyRecords = good;
    setLe32(manyRecords, 18, 0xFFFFFFFFu);
    bad.emplace_back("huge count", manyRecords);
    std::string offsetOut = good;
    setLe32(offsetOut, 22, 0xFFFFFFF0u);
    bad.emplace_back("offset past end", offsetOut);
    std::string sizeOut = good;
    setLe32(sizeOut, 26, 0xFFFFFFFFu);
    bad.emplace_back("size past end", sizeOut);
    std::string offsetInDirectory = good;
    setLe32(offsetInDirectory, 22, 30);
    bad.emplace_back("offset inside directory", offsetInDirectory);

    for (const auto& [what, bytes] : bad) {
        SCOPED_TRACE(what);
        put("bad.rep", bytes);
        std::string name = "$" + path("bad.rep") + ":a.txt";
        try {
            KvFile f(name.c_str());
            ADD_FAILURE() << "accepted";
        } catch (const KvRepositoryFileException& e) {
            EXPECT_EQ(e.getId(), -1);
        }
        EXPECT_FALSE(KvRepositoryFile::isCached(path("bad.rep").c_str()));
    }

    // A name that fills all 260 bytes is still read as the 260 characters.
    std::string longName = good;
    std::string name260(260, 'n');
    // Byte 30 starts the first name, so the 260 n bytes fill the field with no terminating zero.
    longName.replace(30, 260, name260);
    put("long.rep", longName);
    KvFile f(("$" + path("long.rep") + ":" + name260).c_str());
    EXPECT_EQ(f.getSize(), 3u);
}

// Adding a second member named x keeps one record for that name, and it reads back as "second".
// The data of both copies stays, so the file holds 5 + 6 + 3 data bytes behind two records, while
// getCount reports three adds. A missing source throws and adds nothing.
TEST_F(KvRepositoryTest, AddFileRules) {
    put("one.txt", "first");
    put("two.txt", "second");
    KvRepository repo;
    repo.create(path("r.rep").c_str());
    repo.addFile(path("one.txt").c_str(), "x");
    repo.addFile(path("two.txt").c_str(), "x");
    EXPECT_THROW(repo.addFile(path("missing.txt").c_str(), "y"), KvFileNotFoundException);
    // A member may come from another archive; a long name is cut to 260 bytes.
    std::string longName(300, 'L');
    repo.addFile(member("a.txt").c_str(), longName.c_str());
    EXPECT_EQ(repo.getCount(), 3u);
    {
        // The cached directory outlives the archive's shrinking: the copy then ends early and
        // the member must not be recorded.
        std::string big(10000, 'B');
        put("big.txt", big);
        KvRepository other;
        other.create(path("big.rep").c_str());
        other.addFile(path("big.txt").c_str(), "big");
        other.close();
        std::string bigMember = "$" + path("big.rep") + ":big";
        KvFile holder(bigMember.c_str());
        // Cutting big.rep to 22 + 269 + 5000 bytes leaves only 5000 of the 10000 bytes that the
        // still-cached directory promises, so the copy meets the end of the file. holder keeps
        // that directory cached.
        fs::resize_file(path("big.rep"), 22 + 269 + 5000);
        EXPECT_THROW(repo.addFile(bigMember.c_str(), "partial"), KvEOFException);
        EXPECT_EQ(repo.getCount(), 3u);
    }
    repo.close();
    // A second close does nothing.
    repo.close();

    std::string r = get("r.rep");
    EXPECT_EQ(le32(r, 18), 2u);
    EXPECT_EQ(r.size(), 22u + 2 * 269 + 5 + 6 + 3);
    KvFile x(("$" + path("r.rep") + ":x").c_str());
    char buf[6];
    x.read(buf, 6);
    EXPECT_EQ(std::string(buf, 6), "second");
    EXPECT_THROW(KvFile(("$" + path("r.rep") + ":y").c_str()), KvFileNotFoundException);
    KvFile l(("$" + path("r.rep") + ":" + longName.substr(0, 260)).c_str());
    EXPECT_EQ(l.getSize(), 3u);
}

} // namespace
