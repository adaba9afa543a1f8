/*
 * Tests the exception classes and the memory wrappers: the fixed toString() layout, which
 * subclasses record errno when built, the nesting of chained messages, copies and assignment, the
 * length cap, withReason(), and allocation failures. The allocation tests run in death-test child
 * processes that lower the address-space limit. Each child exits with a distinct code for each
 * failed check, so the limit never reaches the test runner. Sanitizer builds skip these tests.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvMemory.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC marks ASan and TSan builds with these macros; Clang reports them through __has_feature.
#define KV_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KV_SANITIZED_BUILD 1
#endif
#endif

namespace {

// Copies with the explicit length, so embedded zero bytes and the exact length take part in
// comparisons.
std::string str(const KvString& s) {
    return std::string(s.c_str(), s.length());
}

TEST(KvException, ToStringForm) {
    KvException e("x", 7);
    // toString() gives the class name, the message, the decimal id and the system code as eight
    // upper-case hex digits. The two-argument constructor records code 0.
    EXPECT_EQ("KvException: x (id=7, syserr=00000000h)", str(e.toString()));
    EXPECT_EQ(0, KvException().getId());
    EXPECT_STREQ("KvException", KvException().getName());
    KvSocketException s("boom", -3, 0xABCDEFu);
    EXPECT_EQ("KvSocketException: boom (id=-3, syserr=00ABCDEFh)", str(s.toString()));
}

TEST(KvException, SubclassCapturesErrnoOfTheFailedCall) {
    // The failed open() leaves ENOENT in errno, and the one-argument subclass constructor records
    // it with id -1. getUserMessage() is the system's text for that code.
    int fd = open("/nonexistent-dir/missing-file", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(-1, fd);
    KvFileNotFoundException e("missing");
    EXPECT_EQ(-1, e.getId());
    EXPECT_EQ(static_cast<KvULong>(ENOENT), e.getSysErrCode());
    std::string text = str(e.toString());
    EXPECT_EQ("KvFileNotFoundException: missing (id=-1, syserr=00000002h)", text);
    EXPECT_EQ("No such file or directory", str(e.getUserMessage()));
}

TEST(KvException, ClassTable) {
    struct Row {
        std::function<KvException()> make;
        const char* name;
        int id;
        bool captures;
    } rows[] = {
        {[] { return KvMemoryException("m"); }, "KvMemoryException", -1, true},
        {[] { return KvDateException("m", 4); }, "KvDateException", 4, true},
        {[] { return KvSystemException("m"); }, "KvSystemException", -1, true},
        {[] { return KvFileException("m", 4); }, "KvFileException", 4, true},
        {[] { return KvEOFException("m"); }, "KvEOFException", -1, true},
        {[] { return KvRepositoryFileException("m"); }, "KvRepositoryFileException", -1, false},
        {[] { return KvThreadException("m", 4); }, "KvThreadException", 4, true},
        {[] { return KvUnknownHostException("m", 4); }, "KvUnknownHostException", 4, true},
        {[] { return KvSQLException("m", 4); }, "KvSQLException", 4, false},
        {[] { return KvControlException("m", 4); }, "KvControlException", 4, true},
        {[] { return KvDialogException("m", 4); }, "KvDialogException", 4, true},
        {[] { return KvMenuException("m", 4); }, "KvMenuException", 4, true},
        {[] { return KvImageListException("m", 4); }, "KvImageListException", 4, true},
        {[] { return KvFontException("m"); }, "KvFontException", -1, true},
        {[] { return KvBitmapException("m"); }, "KvBitmapException", -1, false},
        {[] { return KvPaletteException("m"); }, "KvPaletteException", -1, true},
        {[] { return KvDirectXException("m"); }, "KvDirectXException", -1, false},
        {[] { return Kv2DGraphicsWindowException("m"); }, "Kv2DGraphicsWindowException", -1, true},
        {[] { return KvMP3FileException("m", 4); }, "KvMP3FileException", 4, false},
        {[] { return WavFileException("m", 4); }, "WavFileException", 4, true},
    };
    for (const Row& r : rows) {
        // errno is set before each construction, so the captures column shows which classes record
        // it and which keep 0.
        errno = EACCES;
        // Copying into a plain KvException keeps the subclass name, so the name travels with the
        // object rather than with its static type.
        KvException e = r.make();
        EXPECT_STREQ(r.name, e.getName());
        EXPECT_EQ(r.id, e.getId()) << r.name;
        EXPECT_EQ(r.captures ? static_cast<KvULong>(EACCES) : 0u, e.getSysErrCode()) << r.name;
        EXPECT_EQ("m", str(e.getMessage()));
    }
    // An explicit signed code is kept bit for bit as the unsigned system code.
    EXPECT_EQ(0x80004005u,
              KvDirectXException("m", static_cast<int32_t>(0x80004005u)).getSysErrCode());
}

TEST(KvException, ThrownSubclassIsCaughtByItsOwnTypeOnly) {
    // KvEOFException does not derive from KvFileException, so only the outer handler catches it.
    try {
        try {
            throw KvEOFException("end");
        } catch (const KvFileException&) {
            FAIL() << "an EOF exception is not a file exception";
        }
    } catch (const KvException& e) {
        EXPECT_STREQ("KvEOFException", e.getName());
    }
}

TEST(KvException, ChainingNestsWholeLines) {
    errno = 0;
    KvEOFException cause("end");
    // The message becomes the cause's whole toString() line, then CRLF, three spaces, "->" and the
    // new text. The system code is taken from the cause.
    KvException outer(cause, "outer", 5);
    EXPECT_EQ("KvEOFException: end (id=-1, syserr=00000000h)\r\n   ->outer",
              str(outer.getMessage()));
    EXPECT_EQ(5, outer.getId());
    EXPECT_STREQ("KvException", outer.getName());

    KvFileException io("read failed", 3, 28);
    KvException level1(io, "copying", 1);
    // Each level wraps the previous toString() in its own name prefix and id suffix. level2
    // therefore starts with two KvException prefixes, and every line carries code 28 as 1Ch.
    KvException level2(level1, "saving", 2);
    EXPECT_EQ(28u, level2.getSysErrCode());
    EXPECT_EQ("KvException: KvException: KvFileException: read failed (id=3, syserr=0000001Ch)"
              "\r\n   ->copying (id=1, syserr=0000001Ch)"
              "\r\n   ->saving (id=2, syserr=0000001Ch)",
              str(level2.toString()));
}

TEST(KvException, CopiesAndLongMessages) {
    KvFileException f("text", 9, 13);
    KvException copy(f);
    EXPECT_EQ(9, copy.getId());
    EXPECT_STREQ("KvFileException", copy.getName());
    EXPECT_EQ("text", str(copy.getMessage()));
    EXPECT_EQ(13u, copy.getSysErrCode());

    std::string longMessage(2000, 'm');
    // toString() is cut to 1024 characters, keeping its start.
    KvException big(longMessage.c_str(), 1);
    EXPECT_EQ(1024u, big.toString().length());
    EXPECT_EQ("KvException: mmm", str(big.toString()).substr(0, 16));

    // A code with no system text gives an empty user message.
    EXPECT_EQ("", str(KvFileException("x", 1, 987654).getUserMessage()));
}

// Mended: operator= used to hand the result buffer an exact-fit capacity that cut later texts.
TEST(KvException, AssignedResultDoesNotCutToString) {
    KvFileNotFoundException source("x", -1, ENOENT);
    EXPECT_EQ("No such file or directory", str(source.getUserMessage()));
    KvException target("y", 2);
    // After assignment the target has the source's name, message, id and code, and toString()
    // gives the whole line.
    target = source;
    EXPECT_EQ("KvFileNotFoundException: x (id=-1, syserr=00000002h)", str(target.toString()));
}

// The system's words go beside the ids, the toString text itself unchanged; a code the system
// has no words for, or none at all, adds nothing.
TEST(KvException, WithReasonAddsTheSystemsWords) {
    struct Row {
        KvULong sysErr;
        const char* expected;
    };
    const Row rows[] = {
        {EADDRINUSE,
         "KvSocketException: Cannot bind to 127.0.0.1:8080 (id=-7, syserr=00000062h): Address "
         "already in use"},
        {EACCES, "KvSocketException: Cannot bind to 127.0.0.1:8080 (id=-7, syserr=0000000Dh): "
                 "Permission denied"},
        {0, "KvSocketException: Cannot bind to 127.0.0.1:8080 (id=-7, syserr=00000000h)"},
        {987654, "KvSocketException: Cannot bind to 127.0.0.1:8080 (id=-7, syserr=000F1206h)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sysErr);
        // withReason() appends ": " and the system text for the code to the given text. Codes 0
        // and 987654 add nothing, and toString() itself stays unchanged.
        KvSocketException e("Cannot bind to 127.0.0.1:8080", -7, row.sysErr);
        const std::string plain = str(e.toString());
        EXPECT_EQ(row.expected, str(e.withReason(e.toString())));
        EXPECT_EQ(plain, str(e.toString()));
    }
    KvFileException denied("Cannot open www", -1, EACCES);
    EXPECT_EQ("Cannot open www: Permission denied", str(denied.withReason(denied.getMessage())));
    // With nullptr the given text is empty, leaving only the separator and the words.
    EXPECT_EQ(": Permission denied", str(denied.withReason(nullptr)));
    // Words the message quotes already are not repeated.
    KvFileNotFoundException missing("Folder not found: /x (No such file or directory).", -2,
                                    ENOENT);
    // The message already quotes the system text, so nothing is appended.
    EXPECT_EQ(str(missing.toString()), str(missing.withReason(missing.toString())));
}

TEST(KvMemory, AllocReallocFree) {
    auto* p = static_cast<char*>(KvMemory::allocMemory(4));
    std::memcpy(p, "abc", 4);
    p = static_cast<char*>(KvMemory::reallocMemory(p, 100000));
    EXPECT_STREQ("abc", p);
    // A zero size still yields a block that must be freed; freeing nullptr does nothing.
    p = static_cast<char*>(KvMemory::reallocMemory(p, 0)); // stays a valid block
    ASSERT_NE(nullptr, p);
    KvMemory::freeMemory(p);
    KvMemory::freeMemory(nullptr);
}

#ifndef KV_SANITIZED_BUILD
// Caps the process's address space. Exit code 90 marks a failed setrlimit, so it is not mistaken
// for a failed check.
void lowerAddressSpace(rlim_t bytes) {
    rlimit lim{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &lim) != 0) {
        _exit(90);
    }
}
#endif

// On an overcommitting machine a 4 GiB request can succeed; a lowered address-space limit makes
// the failure real. Sanitizer runtimes reserve terabytes of address space, so the limit cannot
// be lowered under them.
TEST(KvMemoryDeathTest, AllocFailureThrows) {
#ifdef KV_SANITIZED_BUILD
    GTEST_SKIP() << "RLIMIT_AS cannot be lowered under ASan/TSan";
#else
    // With 1 GiB of address space a 4294967295-byte request fails, and allocMemory throws id -2, a
    // message naming the size, and ENOMEM. A failed realloc throws too and leaves the old block in
    // place, so freeing it afterwards must still work.
    EXPECT_EXIT(
        {
            lowerAddressSpace(1024ull << 20);
            try {
                KvMemory::allocMemory(4294967295u);
                _exit(1);
            } catch (const KvMemoryException& e) {
                if (e.getId() != -2) {
                    _exit(2);
                }
                if (!(e.getMessage() == "Out of memory. Cannot alloc 4294967295 bytes.")) {
                    _exit(3);
                }
                if (e.getSysErrCode() != ENOMEM) {
                    _exit(4);
                }
            }
            void* p = KvMemory::allocMemory(16);
            try {
                KvMemory::reallocMemory(p, 4294967295u);
                _exit(5);
            } catch (const KvMemoryException& e) {
                if (!(e.getMessage() == "Out of memory. Cannot realloc 4294967295 bytes.")) {
                    _exit(6);
                }
            }
            KvMemory::freeMemory(p); // the old block is still valid
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// Mended: a KvMemoryException whose own message cannot be allocated falls back to a static text
// instead of recursing.
TEST(KvMemoryDeathTest, ExhaustedHeapGivesStaticMessage) {
#ifdef KV_SANITIZED_BUILD
    GTEST_SKIP() << "RLIMIT_AS cannot be lowered under ASan/TSan";
#else
    // Builds kept before lowering the limit. It then takes every block malloc still gives, halving
    // sizes from 1 MiB down to 1 byte and then trying each size up to 1100 bytes, so even small
    // requests fail.
    EXPECT_EXIT(
        {
            KvString kept("kept");
            std::string extra(300, 'e');
            lowerAddressSpace(512ull << 20);
            // Called through a volatile pointer so the optimiser cannot drop the unused blocks.
            void* (*volatile grab)(size_t) = std::malloc;
            for (size_t size = 1u << 20; size > 0; size /= 2) {
                while (grab(size) != nullptr) {
                }
            }
            for (size_t size = 1; size <= 1100; size++) {
                while (grab(size) != nullptr) {
                }
            }
            try {
                // The exception cannot allocate its own text here. Its message and toString() fall
                // back to the static "Out of memory.", the toString() line has no id part, and a
                // copy keeps the same message.
                KvMemory::allocMemory(64);
                _exit(1);
            } catch (const KvMemoryException& e) {
                if (e.getId() != -2 || !(e.getMessage() == "Out of memory.")) {
                    _exit(2);
                }
                if (!(e.toString() == "KvMemoryException: Out of memory.")) {
                    _exit(3);
                }
                KvMemoryException copy(e);
                if (!(copy.getMessage() == "Out of memory.")) {
                    _exit(4);
                }
            }
            try {
                // The failed append leaves kept with "kept" and its exact-fit capacity of 4 + 1 =
                // 5 bytes.
                kept.append(extra.c_str());
                _exit(5);
            } catch (const KvMemoryException&) {
                if (!(kept == "kept") || kept.getBufLength() != 5) {
                    _exit(6);
                }
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace
