// Scripts of a running engine in their own directories: PHP moves the whole process there while
// static files and CGI children are served at the same time from a relative document path.

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/EngineFixture.h"
#include "testing/PhpEnvironment.h"

namespace {

::testing::Environment* const phpEnvironment =
    ::testing::AddGlobalTestEnvironment(new PhpEnvironment);

class EngineGateway : public EngineFixture {
protected:
    void prepareSite(TempSite& s) override {
        s.file("app/data.txt", "php neighbour");
        // Stays in its directory for a while, then leaves it and never comes back.
        s.file("app/slow.php", "<?php echo getcwd(), '|', file_get_contents('data.txt');\n"
                               "for ($i = 0; $i < 30; $i++) { usleep(20000); }\n"
                               "chdir('/tmp'); echo '|', getcwd();\n");
        s.file("cgi/data.txt", "cgi neighbour");
        s.file("cgi/where.pl", "use Cwd; open(my $f, '<', 'data.txt') or die 'no data';\n"
                               "print \"Content-Type: text/plain\\n\\n\", getcwd(), '|', <$f>;\n");
        s.file("page.html", "static page");
        // Say that they run, then take far longer than any stop waits, with nothing sent.
        s.file("app/stall.php", "<?php file_put_contents('stall.started', '1'); sleep(60);\n");
        s.file("cgi/stall.pl", "open(my $f, '>', 'stall.started'); close($f); sleep(60);\n"
                               "print \"Content-Type: text/plain\\n\\nlate\";\n");
    }
    void adjustConfig(OstrelConfig& config) override {
        // Relative, as in cfg/init.txt: the engine must never resolve it against the working
        // directory of the moment.
        config.docPath = "www";
    }
};

TEST_F(EngineGateway, ScriptsRunInTheirDirectoriesWhileOthersFindTheirFiles) {
    const std::string docRoot = std::filesystem::canonical(site->docRoot).string();
    auto php = std::async(std::launch::async, [this] { return get("/app/slow.php"); });
    std::vector<HttpReply> others;
    for (int i = 0; i < 10; i++) {
        others.push_back(get("/page.html"));
        others.push_back(get("/cgi/where.pl"));
    }
    for (size_t i = 0; i < others.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(others[i].statusLine, "HTTP/1.1 200 OK") << others[i].body;
        EXPECT_EQ(others[i].body, i % 2 == 0 ? "static page" : docRoot + "/cgi|cgi neighbour");
    }
    HttpReply reply = php.get();
    EXPECT_EQ(reply.body, docRoot + "/app|php neighbour|/tmp");
    // The script's chdir() did not stay: the next one starts in its own directory again and the
    // files are still found.
    EXPECT_EQ(get("/page.html").body, "static page");
    EXPECT_EQ(get("/app/slow.php").body, docRoot + "/app|php neighbour|/tmp");
}

// A stop that does not wait for scripts ends them, and their clients learn why.
TEST_F(EngineGateway, StopAnswers503ForScriptsThatSentNothing) {
    auto php = std::async(std::launch::async, [this] { return get("/app/stall.php"); });
    auto cgi = std::async(std::launch::async, [this] { return get("/cgi/stall.pl"); });
    const auto running = [this](const char* marker) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(site->docRoot / marker)) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    ASSERT_TRUE(running("app/stall.started"));
    ASSERT_TRUE(running("cgi/stall.started"));
    const auto start = std::chrono::steady_clock::now();
    engine->stop(true, 300);
    for (auto* answer : {&php, &cgi}) {
        const HttpReply reply = answer->get();
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 503 Service Unavailable") << reply.raw;
        EXPECT_NE(reply.body.find("The server is stopping"), std::string::npos) << reply.body;
    }
    // The scripts would run for a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

} // namespace
