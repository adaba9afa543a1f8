// Scripts of a running engine in their own directories: PHP moves the whole process there while
// static files and CGI children are served at the same time from a relative document path.

#include <future>
#include <string>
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

} // namespace
