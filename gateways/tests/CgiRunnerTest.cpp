#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "gateways/CGIReaper.h"
#include "gateways/CGIRunner.h"
#include "kvbase/core/KvException.h"
#include "kvbase/net/KvSocket.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPStatus.h"
#include "http/RequestTarget.h"
#include "testing/HttpReply.h"
#include "testing/LoopbackClient.h"
#include "testing/LoopbackServer.h"
#include "testing/RecordingLog.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string SCRIPTS = OSTREL_SOURCE_DIR "/gateways/tests/cgi";
// The server's lines of every header block, once the Date line is taken out (see exchange).
const std::string PREFIX_TAIL = "Server: Ostrel with PHP 5.4.3 V1.1\r\nConnection: close\r\n";

// What the runner works on for one request: the request as read, where dispatch would have
// mapped it, and the response writer.
struct Exchange {
    HTTPRequest& request;
    RequestTarget target;
    HTTPResponse& response;
};

struct Outcome {
    std::string bytes;                 // everything the client received, less the Date line
    std::string date;                  // the Date line's value, "" without one
    std::string serverError;           // an exception that left the serving code
    std::vector<std::string> errors;   // the error lines logged while serving
    std::vector<std::string> requests; // the request-step lines
};

// Every answer carries one Date line right after Server; it is taken out so that the rest can be
// compared byte for byte.
void takeDate(Outcome& outcome) {
    const std::string server = "\r\nServer: Ostrel with PHP 5.4.3 V1.1\r\n";
    const size_t at = outcome.bytes.find(server);
    if (at == std::string::npos || outcome.bytes.compare(at + server.size(), 6, "Date: ") != 0) {
        return;
    }
    const size_t from = at + server.size();
    const size_t end = outcome.bytes.find("\r\n", from);
    outcome.date = outcome.bytes.substr(from + 6, end - from - 6);
    outcome.bytes.erase(from, end + 2 - from);
}

// One connection over 127.0.0.1: the client sends `request` while it reads the answer (as a
// real client does), the server side reads the request and hands it to `serve`. The client
// stops reading and closes once `enough` says so.
using Enough = std::function<bool(const std::string& received)>;
Outcome exchange(const std::string& request, const std::function<void(Exchange&)>& serve,
                 const Enough& enough = nullptr) {
    RecordingLog log;
    Outcome outcome;
    LoopbackServer server(1, [&](KvSocket& connection) {
        try {
            connection.setRecvTimeout(30000);
            HTTPResponse response(&log, &connection);
            HTTPRequest parsed;
            readRequest(connection, parsed, &log);
            Exchange x{parsed, RequestTarget(), response};
            x.target.documentRoot = SCRIPTS.c_str();
            x.target.scriptName = parsed.scriptName;
            x.target.scriptFilename = (SCRIPTS + parsed.scriptName.c_str()).c_str();
            serve(x);
            // Let the client read everything before the connection goes.
            ::shutdown(connection.getHandle(), SHUT_WR);
            char sink[4096];
            try {
                while (connection.read(sink, sizeof sink, false) > 0) {
                }
            } catch (KvSocketException&) {
            }
        } catch (KvException& e) {
            outcome.serverError = e.toString().c_str();
        }
    });

    LoopbackClient client(static_cast<int>(server.port()), true, std::chrono::seconds(60));
    EXPECT_TRUE(client.connected);
    std::thread writer([&client, &request] { client.send(request); });
    char buffer[65536];
    while (!enough || !enough(outcome.bytes)) {
        ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue; // a child's end, now that the socket has a receive time-out
        }
        if (n <= 0) {
            break;
        }
        outcome.bytes.append(buffer, static_cast<size_t>(n));
    }
    ::shutdown(client.fd, SHUT_RDWR);
    writer.join();
    client.close();
    server.stop();
    takeDate(outcome);
    EXPECT_TRUE(outcome.bytes.empty() || !outcome.date.empty()) << "no Date line";
    outcome.errors = log.textsAt(HTTPLog::LOG_ERROR);
    outcome.requests = log.textsAt(HTTPLog::LOG_REQUEST);
    return outcome;
}

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

std::string post(const std::string& target, const std::string& body) {
    return "POST " + target +
           " HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::function<void(Exchange&)> runScript(const std::string& interpreter,
                                         const std::string& script) {
    return [interpreter, script](Exchange& x) {
        CGIRunner runner;
        runner.run(interpreter.c_str(), script.c_str(), x.request, x.target, x.response);
    };
}

// Every child of this process has been reaped: none is running, none is a zombie.
void expectNoChildren() {
    // Children outliving their answer are the reaper's until they end.
    EXPECT_TRUE(CGIReaper::instance().waitIdle(std::chrono::seconds(10)));
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(CgiRunner, HeaderPrefixThenExactlyTheScriptBytes) {
    // "perl" is found through the server's search path although the child gets no PATH.
    Outcome reply = exchange(get("/hello.pl"), runScript("perl", SCRIPTS + "/hello.pl"));
    EXPECT_EQ(reply.serverError, "");
    EXPECT_EQ(reply.bytes,
              "HTTP/1.1 200 OK\r\n" + PREFIX_TAIL + "Content-Type: text/plain\r\n\r\nhello");
    expectNoChildren();
}

TEST(CgiRunner, ChildGetsOnlyItsEnvironmentPipesAndDefaultSignals) {
    // What a server may have set up for itself must not reach the child.
    struct sigaction ignore {};
    struct sigaction previousUsr2 {};
    struct sigaction previousPipe {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR2, &ignore, &previousUsr2);
    sigaction(SIGPIPE, &ignore, &previousPipe);
    int stray = ::open("/dev/null", O_RDONLY); // not close-on-exec on purpose

    Outcome reply = exchange(get("/childstate.pl/extra?q=1"), [](Exchange& x) {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        x.target.scriptName = "/childstate.pl";
        x.target.scriptFilename = (SCRIPTS + "/childstate.pl").c_str();
        x.target.pathInfo = "/extra";
        CGIRunner().run("/usr/bin/perl", (SCRIPTS + "/childstate.pl").c_str(), x.request, x.target,
                        x.response);
    });
    ::close(stray);
    sigaction(SIGUSR2, &previousUsr2, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);

    std::string body = HttpReply(reply.bytes).body;
    std::set<std::string> names;
    size_t lines = 0;
    for (size_t pos = 0; pos < body.size();) {
        size_t end = body.find('\n', pos);
        std::string line = body.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("fds=", 0) == 0) {
            break;
        }
        names.insert(line.substr(0, line.find('=')));
        ++lines;
    }
    // The 32 and a search path of its own, nothing of the server's environment.
    EXPECT_EQ(lines, 33u);
    EXPECT_EQ(names.size(), 33u);
    EXPECT_NE(body.find("\nPATH=/usr/local/bin:/usr/bin:/bin\n"), std::string::npos);
    EXPECT_EQ(names.count("SERVER_ADMIN"), 1u);
    EXPECT_NE(body.find("\nPATH_INFO=/extra\n"), std::string::npos);
    EXPECT_NE(body.find("\nQUERY_STRING=q=1\n"), std::string::npos);
    EXPECT_NE(body.find("\nREMOTE_ADDR=127.0.0.1\n"), std::string::npos);
    EXPECT_NE(body.find("\nfds=3\n"), std::string::npos) << body;
    EXPECT_NE(body.find("\npgrp=own\n"), std::string::npos);
    EXPECT_NE(body.find("\nSigBlk:\t0000000000000000\n"), std::string::npos) << body;
    // perl ignores SIGFPE by itself; glibc's spawn leaves its two internal signals ignored.
    size_t ignoredAt = body.find("\nSigIgn:\t");
    ASSERT_NE(ignoredAt, std::string::npos);
    unsigned long long ignored = std::stoull(body.substr(ignoredAt + 9, 16), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGUSR2 - 1)), 0u);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
    // Scripts open their neighbours by relative names.
    EXPECT_NE(body.find("\ncwd=" + SCRIPTS + "\n"), std::string::npos);
    expectNoChildren();
}

TEST(CgiRunner, PostBodyReachesTheChildWhole) {
    std::string body;
    for (int i = 0; i < 10000; ++i) {
        body.push_back(static_cast<char>((i * 7) % 256)); // zero bytes and line feeds included
    }
    Outcome reply = exchange(post("/probe.py?echo", body),
                             runScript("/usr/bin/python3", SCRIPTS + "/probe.py"));
    EXPECT_EQ(reply.bytes, "HTTP/1.1 200 OK\r\n" + PREFIX_TAIL +
                               "Content-Type: application/octet-stream\r\n\r\nlength=10000\n" +
                               body);
    expectNoChildren();
}

TEST(CgiRunner, FullPipesDoNotDeadlockAndStderrGoesToTheLog) {
    // The child fills standard output and standard error (1 MiB each) before it reads a body
    // that is larger than a pipe holds.
    std::string body(300000, 'b');
    Outcome reply = exchange(post("/probe.py?flood", body),
                             runScript("/usr/bin/python3", SCRIPTS + "/probe.py"));
    std::string expected = "HTTP/1.1 200 OK\r\n" + PREFIX_TAIL +
                           "Content-Type: text/plain\r\n\r\n" + std::string(1 << 20, 'O') +
                           "read=300000\n";
    EXPECT_EQ(reply.bytes.size(), expected.size());
    EXPECT_TRUE(reply.bytes == expected);
    // A bounded part of it in entries of bounded length, then how much was left out.
    const std::string prefix = "CGI stderr " + SCRIPTS + "/probe.py: ";
    ASSERT_EQ(reply.errors.size(), 65u);
    EXPECT_EQ(reply.errors[0], prefix + std::string(1024, 'E'));
    EXPECT_EQ(reply.errors[64],
              prefix + std::to_string((1 << 20) - 65536) + " more bytes not logged");
    expectNoChildren();
}

// The server's error page, as a client receives it (less the Date line).
std::string errorPage(const std::string& status, const std::string& message) {
    const std::string text = status.substr(status.find(' ') + 1);
    return "HTTP/1.1 " + status + "\r\n" + PREFIX_TAIL.substr(0, PREFIX_TAIL.find("Connection")) +
           "Content-Type: text/html\r\nConnection: close\r\n\r\n"
           "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>" +
           status + "</title>\n</head><body>\n<h1>" + text + "</h1>\n<p>" + message +
           "</p>\n</body></html>\n";
}

const std::string BAD_GATEWAY =
    errorPage("502 Bad Gateway", "The CGI program did not answer with a valid header block.");

// The one error line of an answer refused for `reason`, among the lines logged.
long countRefusals(const Outcome& reply, const std::string& reason) {
    const std::string line = "CGI answer of " + SCRIPTS + "/probe.py refused (502): " + reason;
    return std::count(reply.errors.begin(), reply.errors.end(), line);
}

struct StatusCase {
    const char* query;
    std::string expected;
    const char* refusal; // the reason logged for a 502, "" for none
};

TEST(CgiRunner, StatusAndLocationFromAWellFormedHeaderBlockElse502) {
    const std::string ok = "HTTP/1.1 200 OK\r\n" + PREFIX_TAIL;
    const std::string failed =
        "HTTP/1.1 500 Internal Server Error\r\nServer: Ostrel with PHP "
        "5.4.3 V1.1\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
    const StatusCase cases[] = {
        {"status",
         "HTTP/1.1 404 Not Found\r\n" + PREFIX_TAIL +
             "Content-Type: text/plain\r\nX-Probe: 1\r\n\r\nmissing",
         ""},
        // The child's header lines leave with CR LF, whatever it ended them with.
        {"location",
         "HTTP/1.1 302 Moved Temporarily\r\n" + PREFIX_TAIL +
             "Location: http://127.0.0.1/elsewhere\r\n\r\n",
         ""},
        {"location-status", "HTTP/1.1 303 See Other\r\n" + PREFIX_TAIL + "Location: /next\r\n\r\n",
         ""},
        // Standard error never enters the page: it is logged.
        {"warning", ok + "Content-Type: text/plain\r\n\r\npage", ""},
        // No page at all: the failure gets a status line instead of raw text.
        {"stderr-only", failed + "broken script\n", ""},
        {"silent", failed, ""},
        // Text that is no header block never reaches the client as header lines.
        {"noheader", BAD_GATEWAY, "a line of the header block is not a header field"},
        {"status999", BAD_GATEWAY, "the Status field holds no code from 100 to 599"},
        // An unfinished block, then standard error with a field of the request's making.
        {"dies-in-header&id=%0D%0ASet-Cookie:%20session=attacker", BAD_GATEWAY,
         "the output ended inside the header block"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.query);
        Outcome reply = exchange(get(std::string("/probe.py?") + c.query),
                                 runScript("/usr/bin/python3", SCRIPTS + "/probe.py"));
        EXPECT_EQ(reply.bytes, c.expected);
        EXPECT_EQ(reply.bytes.find("Set-Cookie"), std::string::npos);
        EXPECT_EQ(reply.serverError, "");
        const std::string query = c.query;
        if (*c.refusal != '\0') {
            EXPECT_EQ(countRefusals(reply, c.refusal), 1) << testing::PrintToString(reply.errors);
        } else if (query == "warning" || query == "stderr-only") {
            const std::string line = query == "warning" ? "warning: something" : "broken script";
            EXPECT_EQ(reply.errors,
                      std::vector<std::string>{"CGI stderr " + SCRIPTS + "/probe.py: " + line});
        } else {
            EXPECT_EQ(reply.errors, std::vector<std::string>{});
        }
    }
    expectNoChildren();
}

TEST(CgiRunner, StderrHeldForTheFailurePageIsCapped) {
    // 300000 bytes of numbered lines on standard error, nothing on standard output; the cap lies
    // beyond what is held in memory, so the spill file takes part.
    const size_t cap = 100000;
    Outcome reply = exchange(get("/probe.py?stderr-flood"), [&](Exchange& x) {
        CGIRunner runner;
        runner.setStderrLimit(cap);
        runner.run("/usr/bin/python3", (SCRIPTS + "/probe.py").c_str(), x.request, x.target,
                   x.response);
    });
    std::string stream;
    char line[16];
    for (int i = 0; stream.size() < cap; ++i) {
        std::snprintf(line, sizeof line, "%07d\n", i);
        stream += line;
    }
    const HttpReply parsed(reply.bytes);
    EXPECT_EQ(parsed.status, 500);
    EXPECT_EQ(parsed.body.size(), cap);
    EXPECT_TRUE(parsed.body == stream.substr(0, cap)) << "the first bytes, in order";
    const std::string dropped =
        "CGI stderr " + SCRIPTS + "/probe.py: " + std::to_string(300000 - cap) +
        " bytes dropped beyond the limit of " + std::to_string(cap) + " held for the answer";
    EXPECT_EQ(std::count(reply.errors.begin(), reply.errors.end(), dropped), 1)
        << testing::PrintToString(reply.errors);
    expectNoChildren();
}

TEST(CgiRunner, MissingInterpreterFailsBeforeAnythingIsSent) {
    std::string script = SCRIPTS + "/hello.pl";
    std::string message;
    Outcome reply = exchange(get("/hello.pl"), [&](Exchange& x) {
        try {
            CGIRunner().run("/nonexistent/perl -w", script.c_str(), x.request, x.target,
                            x.response);
        } catch (KvException& e) {
            EXPECT_EQ(e.getId(), -1);
            message = e.getMessage().c_str();
            x.response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.getMessage(), true);
        }
    });
    EXPECT_EQ(message, "Cannot create process: /nonexistent/perl -w " + script);
    EXPECT_EQ(reply.bytes.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u) << reply.bytes;
    EXPECT_NE(reply.bytes.find(message), std::string::npos);
    expectNoChildren();
}

TEST(CgiRunner, ScriptPathNeverReachesAShell) {
    TempFolder dir("cgi-runner");
    std::string hello = SCRIPTS + "/hello.pl";
    const char* names[] = {"a;id;.pl", "a;touch pwned;.pl", "$(touch pwned).pl",
                           "a b'\"|touch pwned.pl"};
    for (const char* name : names) {
        fs::copy_file(hello, dir.path / name);
        Outcome reply = exchange(get("/x.pl"), runScript("/usr/bin/perl", dir.path / name));
        EXPECT_EQ(reply.bytes,
                  "HTTP/1.1 200 OK\r\n" + PREFIX_TAIL + "Content-Type: text/plain\r\n\r\nhello")
            << name;
    }
    // The whole command line form splits at blanks only.
    Outcome reply = exchange(get("/x.pl"), [&](Exchange& x) {
        std::string commandLine = "/usr/bin/perl " + (dir.path / names[0]).string();
        CGIRunner().run(commandLine.c_str(), x.request, x.target, x.response);
    });
    EXPECT_EQ(reply.bytes,
              "HTTP/1.1 200 OK\r\n" + PREFIX_TAIL + "Content-Type: text/plain\r\n\r\nhello");
    EXPECT_FALSE(fs::exists(dir.path / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    expectNoChildren();
}

TEST(CgiRunner, QuotedInterpreterPathWithSpaces) {
    TempFolder dir("cgi-runner");
    fs::create_directory(dir.path / "my tools");
    fs::create_symlink("/usr/bin/perl", dir.path / "my tools" / "perl");
    std::string interpreter = "\"" + (dir.path / "my tools" / "perl").string() + "\" -w";
    Outcome reply = exchange(get("/hello.pl"), runScript(interpreter, SCRIPTS + "/hello.pl"));
    EXPECT_EQ(reply.bytes,
              "HTTP/1.1 200 OK\r\n" + PREFIX_TAIL + "Content-Type: text/plain\r\n\r\nhello");
}

// A stop ends a hanging child at once: one that sent nothing yet gets the server's 503, one whose
// page has begun ends with what it sent.
TEST(CgiRunner, StoppingWorkerEndsAHangingChild) {
    const std::string script = SCRIPTS + "/probe.py";
    const std::pair<const char*, std::string> cases[] = {
        {"hang-silent", errorPage("503 Service Unavailable",
                                  "The server is stopping; the CGI program was ended.")},
        {"hang", "HTTP/1.1 200 OK\r\n" + PREFIX_TAIL + "Content-Type: text/plain\r\n\r\nstarted\n"},
    };
    for (const auto& [mode, expected] : cases) {
        SCOPED_TRACE(mode);
        const bool pageFirst = std::string(mode) == "hang";
        std::atomic<pid_t> group{0};
        std::atomic<bool> returned{false};
        std::atomic<bool> begun{false};
        std::thread stopper([&] {
            // Stop the child once it runs (and its page has begun); the runner must come back by
            // itself.
            while ((group.load() == 0 || (pageFirst && !begun.load())) && !returned.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            CGIRunner::terminate(group);
        });
        const auto start = std::chrono::steady_clock::now();
        Outcome reply = exchange(
            get(std::string("/probe.py?") + mode),
            [&](Exchange& x) {
                CGIRunner().run("/usr/bin/python3", script.c_str(), x.request, x.target, x.response,
                                &group);
                returned = true;
            },
            [&](const std::string& received) {
                begun = received.find("started\n") != std::string::npos;
                return false;
            });
        stopper.join();
        // The child would sleep for ten minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        EXPECT_TRUE(returned.load());
        EXPECT_EQ(group.load(), 0);
        EXPECT_EQ(reply.serverError, "");
        EXPECT_EQ(reply.bytes, expected);
        EXPECT_EQ(std::count(reply.requests.begin(), reply.requests.end(),
                             "CGI child ended by a server stop: " + script),
                  1)
            << testing::PrintToString(reply.requests);
    }
    expectNoChildren();
}

TEST(CgiRunner, VanishingClientDoesNotLeaveTheChildBlocked) {
    // The client reads a little of 2 MiB of output and goes away.
    Outcome reply = exchange(post("/probe.py?flood", std::string(100000, 'b')),
                             runScript("/usr/bin/python3", SCRIPTS + "/probe.py"),
                             [](const std::string& received) { return received.size() >= 1000; });
    EXPECT_GE(reply.bytes.size(), 1000u);
    EXPECT_EQ(reply.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    expectNoChildren();
}

// The pid a "hang" child wrote to standard error, as logged; 0 without one.
pid_t loggedPid(const Outcome& reply) {
    const std::string prefix = "CGI stderr " + SCRIPTS + "/probe.py: pid=";
    for (const std::string& line : reply.errors) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stoi(line.substr(prefix.size()));
        }
    }
    return 0;
}

struct EndCase {
    const char* mode;
    KvULong timeLimitMs;
    bool clientLeaves; // the client closes its socket once the page has begun
    std::string expected;
};

// A child that never ends loses its worker neither to a client that went away nor beyond the
// time limit: its group is ended and reaped, and the run returns.
TEST(CgiRunner, ChildIsEndedWhenItsClientLeavesOrItsTimeRunsOut) {
    const std::string script = SCRIPTS + "/probe.py";
    const std::string started =
        "HTTP/1.1 200 OK\r\n" + PREFIX_TAIL + "Content-Type: text/plain\r\n\r\nstarted\n";
    const std::string timeUp = "CGI time limit of 300 ms reached: " + script;
    const std::string clientLeft = "CGI client left, child ended: " + script;
    const EndCase cases[] = {
        {"hang", CGIRunner::DEFAULT_TIME_LIMIT_MS, true, started},
        // Nothing sent yet: the server's page; once the answer has begun it just ends.
        {"hang-silent", 300, false,
         errorPage("504 Gateway Timeout", "The CGI program did not answer in time.")},
        {"hang", 300, false, started},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.timeLimitMs));
        std::atomic<pid_t> group{0};
        std::promise<void> returned;
        // Only a safety net: a runner that never returned would hold the test for the child's
        // ten minutes.
        std::atomic<bool> rescued{false};
        std::thread guard([&, done = returned.get_future()] {
            if (done.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
                rescued = true;
                CGIRunner::terminate(group);
            }
        });
        Enough enough;
        if (c.clientLeaves) {
            enough = [](const std::string& received) {
                return received.find("started\n") != std::string::npos;
            };
        }
        Outcome reply = exchange(
            get(std::string("/probe.py?") + c.mode),
            [&](Exchange& x) {
                // A child left its usual exit wait would outlive the checks below.
                CGIRunner runner(600000, 300);
                runner.setTimeLimit(c.timeLimitMs);
                runner.run("/usr/bin/python3", script.c_str(), x.request, x.target, x.response,
                           &group);
                returned.set_value();
            },
            enough);
        guard.join();
        EXPECT_FALSE(rescued.load());
        EXPECT_EQ(reply.serverError, "");
        EXPECT_EQ(reply.bytes, c.expected);
        EXPECT_EQ(std::count(reply.errors.begin(), reply.errors.end(), timeUp),
                  c.clientLeaves ? 0 : 1)
            << testing::PrintToString(reply.errors);
        EXPECT_EQ(std::count(reply.requests.begin(), reply.requests.end(), clientLeft),
                  c.clientLeaves ? 1 : 0);
        const pid_t pid = loggedPid(reply);
        ASSERT_GT(pid, 0) << testing::PrintToString(reply.errors);
        EXPECT_TRUE(CGIReaper::instance().waitIdle(std::chrono::seconds(10)));
        errno = 0;
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH); // ended and reaped
    }
    expectNoChildren();
}

// A child may close its output and go on running: the answer ends with the output, and the child
// is ended (SIGTERM, then SIGKILL for one that ignores it) and reaped off the worker's path.
TEST(CgiRunner, AnswerEndsWithTheOutputAndALingeringChildIsEnded) {
    for (const std::string mode : {"linger", "linger-stubborn"}) {
        SCOPED_TRACE(mode);
        const auto start = std::chrono::steady_clock::now();
        Outcome reply = exchange(get("/probe.py?" + mode), [](Exchange& x) {
            CGIRunner(200, 300).run("/usr/bin/python3", (SCRIPTS + "/probe.py").c_str(), x.request,
                                    x.target, x.response);
        });
        // The child sleeps 30 s after its answer.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        const size_t at = reply.bytes.find("\r\n\r\npid=");
        ASSERT_NE(at, std::string::npos) << reply.bytes;
        const pid_t pid = std::stoi(reply.bytes.substr(at + 8));
        const std::string termNote = "/tmp/ostrel-probe-term-" + std::to_string(pid);
        EXPECT_TRUE(CGIReaper::instance().waitIdle(std::chrono::seconds(10)));
        errno = 0;
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH); // ended and reaped
        if (mode == "linger-stubborn") {
            EXPECT_TRUE(fs::exists(termNote)) << "SIGTERM came first";
        }
        fs::remove(termNote);
    }
    expectNoChildren();
}

} // namespace
