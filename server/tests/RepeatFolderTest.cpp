#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/RepeatFolder.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> strings(const std::vector<KvString>& lines) {
    std::vector<std::string> out;
    for (const KvString& l : lines) {
        out.emplace_back(l.c_str());
    }
    return out;
}

std::vector<std::string> unlessEmpty(const KvString& line) {
    return line.isEmpty() ? std::vector<std::string>{} : std::vector<std::string>{line.c_str()};
}

} // namespace

// One folder through a run of lines on a clock the test moves; the window is one second.
TEST(RepeatFolder, RepeatsWithinTheWindowBecomeOneCount) {
    enum Op { TAKE, DUE, FLUSH };
    struct Step {
        int atMs;
        Op op;
        const char* text;
        std::vector<std::string> written;
    };
    const std::string once = "(the last message was repeated once more)";
    const Step steps[] = {
        {0, TAKE, "a", {"a"}},
        {10, TAKE, "a", {}},
        {20, TAKE, "a", {}},
        {30, DUE, nullptr, {}}, // the window still runs
        {40, TAKE, "b", {"(the last message was repeated 2 more times)", "b"}},
        {50, TAKE, "a", {"a"}},
        {60, TAKE, "a", {}},
        {1049, DUE, nullptr, {}},
        {1050, DUE, nullptr, {once}}, // the window of "a" written at 50 has passed
        {1060, TAKE, "a", {"a"}},     // so the next copy is written again
        {1070, DUE, nullptr, {}},
        {2100, TAKE, "a", {"a"}}, // nothing held back: written, a new window
        {2110, TAKE, "a", {}},
        {3200, TAKE, "a", {once, "a"}}, // past the window: the count, then the line anew
        {3210, TAKE, "a", {}},
        {3220, TAKE, "A", {once, "A"}}, // identical means byte for byte
        {3230, TAKE, "A", {}},
        {3240, FLUSH, nullptr, {once}}, // the log closes
        {3250, FLUSH, nullptr, {}},
        {3260, TAKE, "A", {"A"}},
    };
    std::chrono::steady_clock::time_point now{};
    const auto start = now;
    RepeatFolder folder(1000ms, [&] { return now; });
    for (const Step& s : steps) {
        SCOPED_TRACE(s.atMs);
        now = start + std::chrono::milliseconds(s.atMs);
        const std::vector<std::string> written = s.op == TAKE  ? strings(folder.take(s.text))
                                                 : s.op == DUE ? unlessEmpty(folder.takeDue())
                                                               : unlessEmpty(folder.flush());
        EXPECT_EQ(s.written, written);
    }
}
