#include <gtest/gtest.h>

#include <string>

#include "frontends/gui/TrayIcon.h"

// The tip holds 127 bytes; a UTF-8 character that would be cut is left out whole.
TEST(TrayIcon, TipIsCutAtACharacterBoundary) {
    const std::string a126(126, 'a');
    const std::string a127(127, 'a');
    const std::string e = "\xC3\xA9";            // 2 bytes
    const std::string euro = "\xE2\x82\xAC";     // 3 bytes
    const std::string note = "\xF0\x9D\x84\x9E"; // 4 bytes
    struct Case {
        std::string text;
        std::string tip;
    };
    const Case cases[] = {
        {"", ""},
        {"short", "short"},
        {a127, a127},
        {a127 + "b", a127},
        {a126 + e, a126},             // 2-byte character across the cut
        {std::string(125, 'a') + e, std::string(125, 'a') + e}, // ends exactly at 127
        {std::string(125, 'a') + euro, std::string(125, 'a')},
        {std::string(124, 'a') + euro + "b", std::string(124, 'a') + euro},
        {std::string(124, 'a') + note, std::string(124, 'a')},
        {std::string(123, 'a') + note + e, std::string(123, 'a') + note},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        char tip[TRAY_TIP_SIZE];
        std::fill(std::begin(tip), std::end(tip), '#');
        cutTrayTip(c.text.c_str(), tip);
        EXPECT_EQ(c.tip, std::string(tip));
    }
    char tip[TRAY_TIP_SIZE] = "old";
    cutTrayTip(nullptr, tip);
    EXPECT_EQ("", std::string(tip));
}
