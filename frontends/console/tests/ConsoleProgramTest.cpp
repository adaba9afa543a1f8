// Runs the real ostrel_cmd in a scratch directory of its own (cfg/ and a document root) and
// talks to it over 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/ChildProcess.h"
#include "testing/CommandServer.h"
#include "testing/Loopback.h"
#include "testing/TempFolder.h"
#include "testing/TestFiles.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Used only by ShippedConfigurationServesSampleSite, which replaces the scratch cfg/ with a copy
// of this directory.
const fs::path SHIPPED_CFG = fs::path(OSTREL_SOURCE_DIR) / "cfg";

// One request, the whole answer (the server closes every connection).
std::string httpRequest(int port, const std::string& request) {
    // Only the raw bytes come back. Each test checks the status line and body by substring.
    return Loopback::exchange(port, request, 20s, false).raw;
}

std::string httpGet(int port, const std::string& path) {
    return httpRequest(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// ostrel_cmd with `args`, running in `dir`.
class Program : public ChildProcess {
public:
    // The child runs ostrel_cmd in dir with args after the binary path. extraEnv holds entries
    // such as "PATH=...".
    Program(const fs::path& dir, const std::vector<std::string>& args,
            const std::vector<std::string>& extraEnv = {})
        : ChildProcess(dir, withBinary(args), extraEnv) {}

    // Waits until the server listens (its start lines are printed at every log level).
    bool waitStarted() { return waitForOutput("Create HTTP server:"); }

private:
    // The binary comes first, followed by the arguments in order. For example, {"--port=81"}
    // becomes {binary, "--port=81"}.
    static std::vector<std::string> withBinary(const std::vector<std::string>& args) {
        std::vector<std::string> argv{CommandServer::binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
};

class ConsoleProgram : public ::testing::Test {
protected:
    // Each test gets a fresh free port, a copy of the test config, and three pages: a static page,
    // a PHP page and a CGI page. The tests use these three pages to tell request kinds apart.
    void SetUp() override {
        port = Loopback::freePort();
        EXPECT_NE(port, 0);
        CommandServer::copyShippedConfig(dir);
        // This init file has no httpPort. Tests must pass portOption(), or the server falls back
        // to port 80.
        writeInit("httpHost = 127.0.0.1\ndocPath = site\n");
        writeFile(dir / "site/index.html", "<p>static page</p>\n");
        writeFile(dir / "site/page.php", "<?php echo 'php says ', 6 * 7;\n");
        writeFile(dir / "site/hello.pl",
                  "print \"Content-Type: text/plain\\r\\n\\r\\ncgi says hello\\n\";\n");
    }

    void writeInit(const std::string& text) { writeFile(dir / "cfg/init.txt", text); }
    std::string portOption() const { return "--port=" + std::to_string(port); }

    // folder is declared before dir because dir is initialised from folder.path; reordering these
    // members would read an unconstructed folder.
    TempFolder folder{"ostrel_cmd_test"};
    const fs::path dir = folder.path;
    int port = 0;
};

// Matches a line as log() formats it: weekday, month, space-padded day, hh:mm:ss, a four-digit
// year, then " : " and the text.
const std::regex ASCTIME_LINE(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] )"
                              R"([0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} : .*$)");

// Removing cfg/init.txt proves that --help never reads it. Reading it would print "File not found"
// to standard error and exit non-zero.
TEST_F(ConsoleProgram, HelpAnywherePrintsUsageWithoutReadingConfiguration) {
    fs::remove(dir / "cfg/init.txt");
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {portOption(), "--help"},
        {"--loglevel=3", "--help", "--auto-finish=-1"},
    };
    for (const auto& args : cases) {
        Program p(dir, args);
        EXPECT_EQ(p.waitExit(), 0) << args[0];
        const std::string out = p.out();
        // rfind(prefix, 0) == 0 tests that the output starts with the usage header.
        EXPECT_EQ(out.rfind("Usage: ostrel_cmd\n\n--host=<host>\n--port=<port>\n", 0), 0u) << out;
        EXPECT_TRUE(contains(out, "\n--auto-finish=<finishcode>\n\n<finishcode>: 0=run infinite"));
        EXPECT_TRUE(contains(out, "\n--fallback-script=<path>\n"));
        EXPECT_TRUE(contains(out, "ostrel_cmd --port=81 --open-url=http://localhost:81/"));
        // The usage text uses bare "\n" line ends.
        EXPECT_FALSE(contains(out, "\r"));
        EXPECT_FALSE(contains(out, "Create HTTP server"));
        EXPECT_EQ(p.err(), "");
    }
}

// The port: a given one, else httpPort, else 80. Arguments without the leading dashes, unknown
// names and values that are no number do not count as given.
TEST_F(ConsoleProgram, PortFallsBackToInitFileThenToDefault) {
    // httpPort names the free port, so every case below must end up on it.
    writeInit("httpHost = 127.0.0.1\nhttpPort = " + std::to_string(port) + "\ndocPath = site\n");
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--port=0"}, {"--port=abc"}, {"port=1"}, {"--Port=1"},
    };
    // "--auto-finish=1" is appended so that each run ends on its own after one second.
    for (auto args : cases) {
        args.push_back("--auto-finish=1");
        Program p(dir, args);
        // The appended argument makes the size greater than 1 exactly when the case had an
        // argument of its own.
        const std::string label = args.size() > 1 ? args[0] : "(none)";
        EXPECT_EQ(p.waitExit(), 0) << label << p.err();
        EXPECT_TRUE(contains(p.out(), "Host=127.0.0.1, Port=" + std::to_string(port) + "\n"))
            << label << "\n"
            << p.out();
    }

    // Neither: port 80, which may be taken here; either way the program must have tried it.
    writeInit("httpHost = 127.0.0.1\nhttpPort =\ndocPath = site\n");
    // "--port=0" does not count as given, and httpPort is empty, so only the default port 80 is
    // left.
    Program p(dir, {"--port=0", "--auto-finish=1"});
    ASSERT_TRUE(p.waitExit().has_value());
    EXPECT_TRUE(contains(p.out(), "Host=127.0.0.1, Port=80\n") || contains(p.err(), "127.0.0.1:80"))
        << p.out() << p.err();
}

TEST_F(ConsoleProgram, OptionsOverrideInitFileAndAreTrimmed) {
    // httpPort 1 and autoFinish 500 are both there to be overridden by options.
    writeInit("httpHost = 127.0.0.1\nhttpPort = 1\ndocPath = site\nautoFinish = 500\n");
    fs::create_directories(dir / "other");
    // The spaces around "=" in "--docpath = other" and the leading space in " --port" must not
    // stop these options from counting.
    Program p(dir, {"--docpath = other", " --port=" + std::to_string(port), "--auto-finish=1",
                    "--auto-finish=2"});
    EXPECT_EQ(p.waitExit(), 0) << p.err();
    const std::string out = p.out();
    // Scripts move the working directory: the engine works with the resolved path only.
    EXPECT_TRUE(contains(out, "Document path: " + fs::canonical(dir / "other").string() + "\n"))
        << out;
    EXPECT_TRUE(contains(out, "Port=" + std::to_string(port) + "\n")) << out;
    // The later of two arguments wins over the earlier one and over autoFinish.
    EXPECT_TRUE(contains(out, "Auto finish after 2 seconds\n")) << out;
}

TEST_F(ConsoleProgram, AutoFinishAfterSecondsFromOptionOrInitFile) {
    // The same check runs twice: once with the seconds given by option, once with them given by
    // autoFinish in the init file.
    for (bool fromInit : {false, true}) {
        std::vector<std::string> args{portOption()};
        if (fromInit) {
            writeInit("httpHost = 127.0.0.1\ndocPath = site\nautoFinish = 2\n");
        } else {
            args.push_back("--auto-finish=2");
        }
        Program p(dir, args);
        ASSERT_TRUE(p.waitStarted()) << p.err();
        // The server answers while it waits.
        EXPECT_TRUE(contains(httpGet(port, "/"), "static page"));
        EXPECT_EQ(p.waitExit(), 0) << p.err();
        const std::string out = p.out();
        const size_t finish = out.find("Auto finish after 2 seconds\n");
        ASSERT_NE(finish, std::string::npos) << out;
        // The finish message must come before the engine's stop line.
        EXPECT_LT(finish, out.find("Webserver stopped\n")) << out;
        std::istringstream lines(out);
        // At the default level, every line on standard output is a dated log line. No header
        // blocks appear at this level.
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(std::regex_match(line, ASCTIME_LINE)) << line;
        }
    }
}

// --auto-finish=-x: x script requests (PHP or CGI) end the program; static files do not count.
TEST_F(ConsoleProgram, AutoFinishAfterScriptRequests) {
    // -2 means the program ends after two script requests.
    Program p(dir, {portOption(), "--auto-finish=-2"});
    ASSERT_TRUE(p.waitStarted()) << p.err();
    // Static files and 404 answers do not add to the script count; the PHP page adds one.
    EXPECT_TRUE(contains(httpGet(port, "/index.html"), "static page"));
    EXPECT_TRUE(contains(httpGet(port, "/missing.html"), "404"));
    EXPECT_TRUE(contains(httpGet(port, "/page.php"), "php says 42"));
    // After one script, the program must still be running well after the request.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(p.running()) << p.out();

    // The second script reaches the limit, and onScriptDone stops the engine.
    EXPECT_TRUE(contains(httpGet(port, "/hello.pl"), "cgi says hello"));
    const auto answered = Clock::now();
    EXPECT_EQ(p.waitExit(), 0) << p.err();
    // The engine is stopped as soon as the count is reached, not at the next one-second step of
    // main's wait loop.
    EXPECT_LT(Clock::now() - answered, 4s);
    const std::string out = p.out();
    EXPECT_TRUE(contains(out, " : Auto finish after 2 request(s)\n")) << out;
    EXPECT_TRUE(contains(out, " : Webserver stopped\n")) << out;
    // Level 2 is not shown by default.
    EXPECT_FALSE(contains(out, "Client connected")) << out;
}

TEST_F(ConsoleProgram, LogLevelSelectsLines) {
    // These are the lines expected at each log level: the auto-finish message, the level-2 notices
    // and the header blocks.
    struct Case {
        int level;
        bool finishMessage;
        bool notices;
        bool headers;
    };
    // The start, document path and stop lines are expected at all three levels. The auto-finish
    // line is missing at level 0.
    for (const Case c :
         {Case{0, false, false, false}, Case{1, true, false, false}, Case{3, true, true, true}}) {
        Program p(dir, {portOption(), "--auto-finish=-1", "--loglevel=" + std::to_string(c.level)});
        ASSERT_TRUE(p.waitStarted()) << p.err();
        EXPECT_TRUE(contains(httpGet(port, "/index.html"), "static page"));
        EXPECT_TRUE(contains(httpGet(port, "/page.php?x=1"), "php says 42"));
        EXPECT_EQ(p.waitExit(), 0) << p.err();
        const std::string out = p.out();
        const std::string label = "loglevel " + std::to_string(c.level) + ":\n" + out;
        EXPECT_TRUE(contains(out, " : Ostrel with PHP 5.4.3 running ...\n")) << label;
        EXPECT_TRUE(contains(out, " : Document path: " + fs::canonical(dir / "site").string() + "\n"))
            << label;
        EXPECT_TRUE(contains(out, " : Webserver stopped\n")) << label;
        EXPECT_EQ(contains(out, " : Auto finish after 1 request(s)\n"), c.finishMessage) << label;
        EXPECT_EQ(contains(out, " : Client connected: 127.0.0.1\n"), c.notices) << label;
        EXPECT_EQ(contains(out, " : Execute PHP script: " + fs::canonical(dir / "site").string() +
                                    "/page.php\n"),
                  c.notices)
            << label;
        // Header blocks: framed by empty lines, no date.
        EXPECT_EQ(contains(out, "\n\nGET /page.php?x=1 HTTP/1.1\nHost: 127.0.0.1\n"), c.headers)
            << label;
        // A header block is preceded by an empty line because log() frames LOG_HEADERS text with
        // line breaks.
        EXPECT_EQ(contains(out, "\n\nHTTP/1.1 200 OK\n"), c.headers) << label;
    }
}

TEST_F(ConsoleProgram, StartFailureExitsNonZeroWithOneLineOnStandardError) {
    // A port that is taken.
    int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A listening socket on the loopback address takes the test's port, so the server's bind must
    // fail.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    {
        // This scope ends the child before the socket is closed, so the port stays taken for the
        // whole run.
        Program p(dir, {portOption()});
        const auto code = p.waitExit();
        ASSERT_TRUE(code.has_value());
        EXPECT_NE(*code, 0);
        // The failure must produce exactly one "Error: " line on standard error and no "running"
        // line.
        EXPECT_EQ(p.err(), "Error: Cannot bind to 127.0.0.1:" + std::to_string(port) + "\n");
        EXPECT_FALSE(contains(p.out(), "running")) << p.out();
    }
    ::close(taken);

    // A document folder that is not there: every request would be 404.
    {
        // A document path that does not exist is refused at start, with the resolved path in the
        // message.
        Program p(dir, {portOption(), "--docpath=nothere"});
        const auto code = p.waitExit();
        ASSERT_TRUE(code.has_value());
        EXPECT_NE(*code, 0);
        EXPECT_EQ(p.err(), "Error: Document folder not found: " + fs::canonical(dir).string() +
                               "/nothere (No such file or directory). Create it or change the "
                               "document path.\n");
        EXPECT_FALSE(contains(p.out(), "running")) << p.out();
    }

    // Without cfg/init.txt the constructor throws before the engine exists, so nothing at all
    // reaches standard output.
    fs::remove(dir / "cfg/init.txt");
    Program p(dir, {portOption()});
    const auto code = p.waitExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
    EXPECT_EQ(p.err(), "Error: File not found: cfg/init.txt\n");
    EXPECT_EQ(p.out(), "");
}

// Paths without a file go to the fallback script, given by option or by fallbackScript; one
// that is not there stops the start with a message that names it.
TEST_F(ConsoleProgram, FallbackScriptFromOptionOrInitFile) {
    // The router prints the request URI and the script name, so the answer shows which script
    // handled which path.
    writeFile(dir / "site/router.php",
              "<?php echo 'routed ', $_SERVER['REQUEST_URI'], ' by ', $_SERVER['SCRIPT_NAME'];");
    for (bool fromInit : {false, true}) {
        std::vector<std::string> args{portOption(), "--auto-finish=-1"};
        if (fromInit) {
            writeInit("httpHost = 127.0.0.1\ndocPath = site\nfallbackScript = /router.php\n");
        } else {
            args.push_back("--fallback-script=/router.php");
        }
        Program p(dir, args);
        ASSERT_TRUE(p.waitStarted()) << p.err();
        EXPECT_TRUE(contains(httpGet(port, "/index.html"), "static page"));
        // "/users/42" names no file, so the fallback script answers it, and the query string is
        // kept.
        const std::string routed = httpGet(port, "/users/42?x=1");
        EXPECT_TRUE(contains(routed, "\r\n\r\nrouted /users/42?x=1 by /router.php")) << routed;
        // index.html is static, so the routed request is the only script run; it ends the
        // "--auto-finish=-1" run.
        EXPECT_EQ(p.waitExit(), 0) << p.err();
    }

    // The option wins over the init file, whose script is there.
    Program p(dir, {portOption(), "--fallback-script=/nothere.php"});
    // The init file still names "/router.php", written in the second pass. The option
    // "/nothere.php" wins and stops the start.
    const auto code = p.waitExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
    const std::string site = fs::canonical(dir / "site").string();
    // The message gives the resolved path, the setting as written and the document path.
    EXPECT_EQ(p.err(), "Error: Fallback script not found: " + site +
                           "/nothere.php (fallbackScript \"/nothere.php\" below the document path " +
                           site + "). Create the file or change the setting.\n");
    EXPECT_FALSE(contains(p.out(), "running")) << p.out();
}

// Interrupts stop the engine cleanly, also after PHP has run (PHP installs signal handlers of
// its own for its requests).
TEST_F(ConsoleProgram, TimeLimitsFromInitFile) {
    // Both limits are one second, which the engine holds as 1000 ms.
    writeInit("httpHost = 127.0.0.1\ndocPath = site\nheadTimeout = 1\ncgiTimeLimit = 1\n");
    // "$| = 1" flushes the header block before the script sleeps for 60 seconds.
    writeFile(dir / "site/forever.pl", "$| = 1; print \"Content-Type: text/plain\\n\\n\"; sleep 60;\n");
    Program p(dir, {portOption()});
    ASSERT_TRUE(p.waitStarted()) << p.err();
    // A head that never ends, and a program that never does.
    EXPECT_TRUE(contains(httpRequest(port, "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n"),
                         "Max. 1 Seconds"));
    // The answer starts with 200 because the CGI header block was sent before the time limit ended
    // the program.
    const std::string cgi = httpGet(port, "/forever.pl");
    EXPECT_TRUE(contains(cgi, "HTTP/1.1 200 OK")) << cgi; // its header block had gone out
    // After both cut-offs the server still serves ordinary requests.
    EXPECT_TRUE(contains(httpGet(port, "/index.html"), "static page"));
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(), 0) << p.err();
    // 1000 ms is the one-second cgiTimeLimit multiplied by 1000 in the constructor.
    EXPECT_TRUE(contains(p.out(), "CGI time limit of 1000 ms reached")) << p.out();
}

TEST_F(ConsoleProgram, HiddenFilesFromInitFile) {
    // A dot file in the document root is used to check whether hidden files are served.
    writeFile(dir / "site/.env", "SECRET=1\n");
    struct Case {
        const char* setting;
        bool served;
    };
    // The setting is tried three ways: absent, set to 0 and set to 1. Only 1 serves the file.
    for (const Case& c : {Case{"", false}, Case{"serveHiddenFiles = 0\n", false},
                          Case{"serveHiddenFiles = 1\n", true}}) {
        SCOPED_TRACE(c.setting);
        writeInit(std::string("httpHost = 127.0.0.1\ndocPath = site\n") + c.setting);
        Program p(dir, {portOption()});
        ASSERT_TRUE(p.waitStarted()) << p.err();
        const std::string answer = httpGet(port, "/.env");
        // A find result of 0 means the answer begins with the expected status line.
        EXPECT_EQ(0u, answer.find(c.served ? "HTTP/1.1 200 " : "HTTP/1.1 404 ")) << answer;
        EXPECT_EQ(c.served, contains(answer, "SECRET=1")) << answer;
        p.signal(SIGTERM);
        EXPECT_EQ(p.waitExit(), 0) << p.err();
    }
}

// PHP runs twice before the signal, because PHP installs signal handlers for its requests. The
// stop must still end in exit code 0 with the stop line.
TEST_F(ConsoleProgram, InterruptAndTerminateStopCleanly) {
    for (int sig : {SIGTERM, SIGINT}) {
        Program p(dir, {portOption()});
        ASSERT_TRUE(p.waitStarted()) << p.err();
        EXPECT_TRUE(contains(httpGet(port, "/page.php"), "php says 42"));
        EXPECT_TRUE(contains(httpGet(port, "/page.php"), "php says 42"));
        p.signal(sig);
        EXPECT_EQ(p.waitExit(), 0) << "signal " << sig << "\n" << p.err();
        EXPECT_TRUE(contains(p.out(), " : Webserver stopped\n")) << p.out();
    }
}

// error.log keeps what the server could not do, a repeat as a count; a malformed request is the
// client's fault and only a notice at level 2.
TEST_F(ConsoleProgram, ErrorLogKeepsServerErrorsWithRepeatsCounted) {
    // The earlier content, with its CRLF ending, must survive as the first line.
    writeFile(dir / "error.log", "earlier line\r\n");
    writeFile(dir / "site/noisy.pl",
              "print STDERR \"boom\\n\"; print \"Content-Type: text/plain\\r\\n\\r\\nok\\n\";\n");
    // Level 2 is used so that client errors show up on standard output as notices.
    Program p(dir, {portOption(), "--loglevel=2"});
    ASSERT_TRUE(p.waitStarted()) << p.err();
    // These three bad requests have no valid request line, a header without a colon, and no Host
    // header. They become notices, never error.log lines.
    EXPECT_TRUE(contains(httpRequest(port, "GARBAGE\r\n\r\n"), "400"));
    EXPECT_TRUE(contains(
        httpRequest(port, "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nno colon here\r\n\r\n"), "400"));
    EXPECT_TRUE(contains(httpRequest(port, "GET /x HTTP/1.1\r\n\r\n"), "400"));
    // The three identical stderr lines fold into one line plus a count of 2 repeats.
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(contains(httpGet(port, "/noisy.pl"), "\r\n\r\nok\n"));
    }
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(), 0);

    const std::string log = readFile(dir / "error.log");
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // error.log must hold exactly three lines: the earlier line, the first "boom", and the repeat
    // count.
    ASSERT_EQ(lines.size(), 3u) << log;
    // getline splits only at "\n", so a line written with CRLF keeps its trailing "\r".
    EXPECT_EQ(lines[0], "earlier line\r");
    // Lines in error.log use "date: text", with no space before the colon, unlike the console's "
    // : ".
    const std::string date = R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}: )";
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(date + R"(CGI stderr .*noisy\.pl: boom\r$)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(date + R"(\(the last message was repeated 2 more times\)\r$)")))
        << lines[2];
    // Errors also reach the console, at every level; client errors as notices.
    const std::string out = p.out();
    // The CGI error also reaches the console.
    EXPECT_TRUE(contains(out, ": boom\n")) << out;
    EXPECT_TRUE(contains(out, " : Client error 400 from 127.0.0.1: \"GARBAGE\" (")) << out;
    EXPECT_TRUE(contains(out, " : Client error 400 from 127.0.0.1: \"GET /x HTTP/1.1\" "
                              "(Bad HTTP request. Header delimer ':' not found.)\n"))
        << out;
    EXPECT_TRUE(contains(out, " : Client error 400 from 127.0.0.1: \"GET /x HTTP/1.1\" "
                              "(Bad HTTP request. No Host header.)\n"))
        << out;
}

TEST_F(ConsoleProgram, StartUrlIsHandedToTheDesktop) {
    // A stand-in for the desktop's URL opener records what it was given.
    writeFile(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.url\"\n");
    // The script must be executable to be run from PATH.
    fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
    // bin/ is put ahead of the inherited PATH, so this script is found before any other xdg-open.
    const std::string path = "PATH=" + (dir / "bin").string() + ":" + std::getenv("PATH");
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page.php";
    for (bool fromInit : {false, true}) {
        // The file is removed before each pass, so a result left by the first pass cannot satisfy
        // the second.
        fs::remove(dir / "bin/xdg-open.url");
        std::vector<std::string> args{portOption(), "--auto-finish=-1"};
        if (fromInit) {
            writeInit("httpHost = 127.0.0.1\ndocPath = site\nstartURL = " + url + "\n");
        } else {
            args.push_back("--open-url=" + url);
        }
        Program p(dir, args, {path});
        ASSERT_TRUE(p.waitStarted()) << p.err();
        const auto end = Clock::now() + 20s;
        // The test polls for up to 20 seconds, because the URL is opened after the server starts
        // listening.
        while (!fs::exists(dir / "bin/xdg-open.url") && Clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        // The redirection creates the file before printf fills it. The short wait lets the write
        // finish before the file is read.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(readFile(dir / "bin/xdg-open.url"), url);
        // This script request ends the "--auto-finish=-1" run.
        EXPECT_TRUE(contains(httpGet(port, "/page.php"), "php says 42"));
        EXPECT_EQ(p.waitExit(), 0) << p.err();
    }
}

// The shipped cfg/ and www/ serve static, PHP and CGI pages.
TEST_F(ConsoleProgram, ShippedConfigurationServesSampleSite) {
    // The whole test config is replaced by the shipped one, so every setting except the port comes
    // from the shipped files.
    fs::remove_all(dir / "cfg");
    fs::copy(SHIPPED_CFG, dir / "cfg");
    fs::copy(fs::path(OSTREL_SOURCE_DIR) / "www", dir / "www", fs::copy_options::recursive);
    Program p(dir, {portOption()});
    ASSERT_TRUE(p.waitStarted()) << p.err();
    EXPECT_TRUE(contains(p.out(), "Host=127.0.0.1, Port=" + std::to_string(port) + "\n"));

    const std::string index = httpGet(port, "/");
    EXPECT_TRUE(contains(index, "200 OK") && contains(index, "Content-Type: text/html"));
    EXPECT_TRUE(contains(httpGet(port, "/style.css"), "Content-Type: text/css"));

    // The encoded "<b>" must come back HTML-escaped in the PHP page's table.
    const std::string php = httpGet(port, "/request.php?name=%3Cb%3E&lang=en");
    EXPECT_TRUE(contains(php, "<tr><th>Method</th><td>GET</td></tr>")) << php;
    EXPECT_TRUE(contains(php, "<tr><th>name</th><td>&lt;b&gt;</td></tr>")) << php;
    // In the form body, "+" must be decoded to a space in the posted value.
    const std::string body = "message=hello+there";
    const std::string posted =
        httpRequest(port, "POST /request.php?posted=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                          "application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(contains(posted, "<tr><th>Method</th><td>POST</td></tr>")) << posted;
    EXPECT_TRUE(contains(posted, "<tr><th>message</th><td>hello there</td></tr>")) << posted;

    const std::string perl = httpGet(port, "/hello.pl?from=perl");
    EXPECT_TRUE(contains(perl, "Hello from Perl") && contains(perl, "<td>from=perl</td>")) << perl;
    // The path after the script name, "/extra/path", must reach the Python script.
    const std::string python = httpGet(port, "/hello.py/extra/path?from=python");
    EXPECT_TRUE(contains(python, "Hello from Python") && contains(python, "<td>/extra/path</td>"))
        << python;

    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(), 0);
    // No error.log means that nothing in the sample site failed.
    EXPECT_FALSE(fs::exists(dir / "error.log")) << readFile(dir / "error.log");
}

} // namespace
