#include <gtest/gtest.h>

#include <string>

#include "kvbase/gui/KvLinkOpener.h"
#include "testing/RecordingOpener.h"

// Link text → what reaches the desktop ("" = refused).
TEST(LinkOpener, OnlyWebAndMailAddressesPass) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.org/", "https://example.org/"},
        {"http://a.b/c?d=e&f", "http://a.b/c?d=e&f"},
        {"HTTP://EXAMPLE.ORG", "HTTP://EXAMPLE.ORG"},
        {"Ftp://host/file", "Ftp://host/file"},
        {"MailTo:a@b.c", "MailTo:a@b.c"},
        {"www.example.org", "http://www.example.org"},
        {"WWW.Example.org", "http://WWW.Example.org"},
        {"file:///bin/sh", ""},
        {"javascript:x", ""},
        {"-x", ""},
        {"--help", ""},
        {"-http://a", ""},
        {"/bin/sh", ""},
        {"sh", ""},
        {"data:text/html,x", ""},
        {"http:x", ""},
        {"http://", ""},
        {"mailto:", ""},
        {"www.", ""},
        {"https://a b", ""},
        {"https://a\tb", ""},
        {"https://a\nb", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        std::string target = "unchanged";
        // An empty expected string marks a refusal, so target must return false and leave the
        // caller's string holding "unchanged".
        EXPECT_EQ(*expected != 0, KvLinkOpener::target(text, target));
        EXPECT_EQ(*expected != 0 ? expected : "unchanged", target);
    }
    std::string target;
    // A null text is refused like an empty one.
    EXPECT_FALSE(KvLinkOpener::target(nullptr, target));
}

// Refused texts start nothing; an allowed one arrives as one argument.
TEST(LinkOpener, OpensThroughTheDesktopOpener) {
    RecordingOpener opener;
    for (const char* text : {"-x", "file:///etc/passwd", "javascript:alert(1)"}) {
        EXPECT_FALSE(KvLinkOpener::open(text));
    }
    // The semicolon stays inside the one link passed on; it does not split it.
    EXPECT_TRUE(KvLinkOpener::open("www.example.org/a;b"));
    EXPECT_EQ("http://www.example.org/a;b\n", opener.waitFor(1));
}
