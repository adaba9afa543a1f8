/*
 * Exercises the kvbase networking classes over real loopback sockets: TCP pairs, line reading,
 * timeouts and failures, address conversion and lookup, readiness waits on socket groups and UDP
 * datagrams. The Connected fixture opens a listener on a free port, connects a client and accepts
 * the server end before each test, so every fixture test starts with one live connection. Other
 * tests build their own sockets. Failures are checked through catchException, which hands back the
 * thrown KvSocketException so that its id and message can be compared. Failed lookups run in a
 * forked child inside a new network namespace.
 */
#include <sched.h>
#include <sys/wait.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kvbase/net/KvDatagramSocket.h"
#include "kvbase/net/KvIPAddress.h"
#include "kvbase/net/KvServerSocket.h"
#include "kvbase/net/KvSocket.h"
#include "kvbase/net/KvSocketGroup.h"
#include "kvbase/net/KvSocketUtils.h"

namespace {

using namespace std::chrono_literals;

// In network byte order, the form that getIpAddress returns and init takes.
const KvULong LOOPBACK = KvSocketUtils::ipAddr2NBO("127.0.0.1");

// Runs body and returns the caught E so the caller can check its id and message. Exceptions of
// other types pass through. If body returns normally, a failure is recorded and a placeholder E is
// returned, so chained calls such as getId() still run.
template <class E> E catchException(auto&& body) {
    try {
        body();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return E("none", 0);
}

bool isCloseOnExec(SOCKET h) {
    return (fcntl(h, F_GETFD) & FD_CLOEXEC) != 0;
}

// Counts the open descriptors among 0..1023, since fcntl returns -1 for a number that is not open.
// Comparing two counts shows whether handles leak.
int openDescriptors() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            ++n;
    return n;
}

// A listener on 127.0.0.1 with a free port, and one connection to it: `client` is the
// connecting end, `server` the accepted one.
class Connected : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, which getPort reports after create. 5 is the
    // backlog checked below.
    KvServerSocket listener{KvIPAddress("127.0.0.1", 0), 5};
    KvSocket client;
    KvSocket server;

    // The order matters. startup comes before any socket is made, and the client takes its port
    // from the listener only after create has bound it. accept follows connect, so a connection is
    // already pending.
    void SetUp() override {
        KvSocketUtils::startup();
        listener.create();
        client.init(LOOPBACK, listener.getPort());
        client.create(false);
        client.connect();
        ASSERT_TRUE(listener.accept(server));
    }

    void send(const std::string& bytes) { client.write(bytes.data(), bytes.size()); }
    // Reads until read throws. The only expected exit is id -6, the closed-connection error, so
    // the peer must close its end before this returns.
    std::string readAll(KvSocket& s) {
        std::string out;
        char buf[4096];
        try {
            for (;;)
                out.append(buf, s.read(buf, sizeof buf, false));
        } catch (const KvSocketException& e) {
            EXPECT_EQ(e.getId(), -6);
        }
        return out;
    }
};

TEST_F(Connected, HandlesAreCloseOnExecAndPortsAreReal) {
    EXPECT_NE(listener.getPort(), 0u);
    EXPECT_TRUE(isCloseOnExec(listener.getHandle()));
    EXPECT_TRUE(isCloseOnExec(client.getHandle()));
    EXPECT_TRUE(isCloseOnExec(server.getHandle()));
    EXPECT_EQ(listener.getBacklog(), 5);
    EXPECT_EQ(KvServerSocket().getBacklog(), 1);

    // The accepted socket knows its peer; both ends agree on the addresses.
    KvIPAddress local;
    client.getLocalName(local);
    // The accepted socket's own address and port are those of its peer: the client's loopback
    // address and local port.
    EXPECT_EQ(server.getIpAddress(), LOOPBACK);
    EXPECT_EQ(server.getPort(), local.getPort());
    KvIPAddress peer;
    server.getPeerName(peer);
    EXPECT_EQ(peer.getPort(), local.getPort());
    EXPECT_STREQ(peer.getIpAddressStr(), "127.0.0.1");
    server.getLocalName(local);
    EXPECT_EQ(local.getPort(), listener.getPort());
}

struct LineCase {
    const char* name;
    std::string sent;
    bool closeAfter;
    std::vector<std::pair<bool, std::string>> lines; // readln result, line
};

TEST_F(Connected, ReadlnCases) {
    const std::string x600(600, 'x');
    const std::string y300(300, 'y');
    std::string zero = "0123456789";
    zero += '\0';
    zero += "hidden\n";
    // These cases assume readln gathers 255 bytes at a time. Here the first 255 bytes keep only
    // the 10 before the zero, and the line goes on with the next read: 10 'a' plus "tail".
    std::string longZero(255, 'a');
    longZero[10] = '\0';
    longZero += "tail\n";
    // In "closed after a full chunk", 300 bytes are sent and then the socket closes. readln
    // returns false but hands back the first 255 bytes. In "cr does not fill a chunk", 254 bytes
    // plus three CRs would pass 255 if the CRs counted.
    const LineCase cases[] = {
        {"crlf", "abc\r\n", false, {{true, "abc"}}},
        {"inner cr", "a\rb\n", false, {{true, "ab"}}},
        {"empty line", "\n", false, {{true, ""}}},
        {"several",
         "one\ntwo\r\n\r\nrest",
         true,
         {{true, "one"}, {true, "two"}, {true, ""}, {false, ""}}},
        {"600 bytes", x600 + "\n", false, {{true, x600}}},
        {"zero cuts the chunk", zero, false, {{true, "0123456789"}}},
        {"zero then next chunk", longZero, false, {{true, std::string(10, 'a') + "tail"}}},
        {"closed before lf", "abc", true, {{false, ""}}},
        {"closed after a full chunk", y300, true, {{false, std::string(255, 'y')}}},
        {"cr does not fill a chunk",
         std::string(254, 'c') + "\r\r\rd\n",
         false,
         {{true, std::string(254, 'c') + "d"}}},
    };
    for (const LineCase& c : cases) {
        // SetUp runs again for each case so that every case gets a fresh connection. create closes
        // any handle a socket still holds.
        SetUp(); // a fresh connection per case
        send(c.sent);
        if (c.closeAfter)
            client.close();
        for (const auto& [result, text] : c.lines) {
            // Starting from non-empty text shows that readln replaces the line, even when it
            // returns false.
            KvString line("stale");
            EXPECT_EQ(server.readln(line), result) << c.name;
            EXPECT_EQ(std::string(line.c_str(), line.length()), text) << c.name;
        }
        server.close();
        client.close();
        listener.close();
    }
}

TEST_F(Connected, ReadlnLeavesTheBodyQueued) {
    std::string body(5000, 'b');
    // readln must take no more than each header line from the stream. The 5000-byte body after the
    // blank line has to come back whole through plain reads.
    send("POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\n" + body);
    client.close();
    KvString line;
    ASSERT_TRUE(server.readln(line));
    EXPECT_STREQ(line, "POST / HTTP/1.1");
    ASSERT_TRUE(server.readln(line));
    ASSERT_TRUE(server.readln(line));
    EXPECT_STREQ(line, "");
    EXPECT_EQ(readAll(server), body);
}

TEST_F(Connected, LongLineAcrossManyBlocksAndSends) {
    std::string big(10000, 'q');
    // A CR sits every 97 bytes from index 0, which makes 104 CRs, so expected holds 9896 bytes.
    for (size_t i = 0; i < big.size(); i += 97)
        big[i] = '\r'; // dropped, wherever they fall
    std::string expected;
    for (char ch : big)
        if (ch != '\r')
            expected += ch;
    // Ten 1000-byte sends with 1 ms gaps make the line arrive over many reads, and the CRs land at
    // varying offsets within them.
    std::thread writer([&] {
        for (size_t i = 0; i < big.size(); i += 1000) {
            send(big.substr(i, 1000));
            std::this_thread::sleep_for(1ms);
        }
        send("\nnext\n");
    });
    KvString line;
    EXPECT_TRUE(server.readln(line));
    EXPECT_EQ(std::string(line.c_str(), line.length()), expected);
    EXPECT_TRUE(server.readln(line));
    EXPECT_STREQ(line, "next");
    writer.join();
}

TEST_F(Connected, ReceiveTimeoutAndPeerClose) {
    // Nothing has been sent, so each read below runs into this timeout.
    ASSERT_TRUE(server.setRecvTimeout(50));
    char buf[16];
    KvString line;
    EXPECT_EQ(
        catchException<KvSocketException>([&] { server.read(buf, sizeof buf, false); }).getId(),
        -5);
    // readln reports a timeout by throwing. A closed connection instead makes it return false, as
    // shown below.
    const KvSocketException timeout =
        catchException<KvSocketException>([&] { server.readln(line); });
    EXPECT_EQ(timeout.getId(), -5);
    EXPECT_STREQ(timeout.getMessage(), "Read timeout");

    EXPECT_EQ(server.read(buf, 0, false), 0); // nothing asked, nothing waited for
    client.close();
    const KvSocketException closed =
        catchException<KvSocketException>([&] { server.read(buf, sizeof buf, false); });
    EXPECT_EQ(closed.getId(), -6);
    EXPECT_STREQ(closed.getMessage(), "Connection was closed.");
    EXPECT_FALSE(server.readln(line));
}

TEST_F(Connected, PeekNonBlockingAndWriteln) {
    char buf[16];
    // In non-blocking mode with nothing queued, read returns 0 instead of throwing or waiting.
    ASSERT_TRUE(server.setNonBlocking(true));
    EXPECT_EQ(server.read(buf, sizeof buf, false), 0);
    EXPECT_EQ(server.getEOFBytes(), 0u);
    ASSERT_TRUE(server.setNonBlocking(false));

    // writeln appends a bare LF, so the two lines total 3 + 7 = 10 bytes.
    client.writeln("OK");
    client.writeln(KvString("second"));
    std::this_thread::sleep_for(20ms);
    std::memset(buf, 0, sizeof buf);
    // A peek leaves the bytes queued, so the next read gets the same first 3 bytes.
    const int peeked = server.read(buf, 10, true);
    EXPECT_EQ(peeked, 10);
    EXPECT_EQ(std::string(buf, 10), "OK\nsecond\n");
    char again[16];
    EXPECT_EQ(server.read(again, 3, false), 3);
    EXPECT_EQ(server.getEOFBytes(), 3u);
    EXPECT_EQ(std::string(again, 3), "OK\n"); // a bare line feed
}

TEST_F(Connected, WriteSendsEveryByteOfALargeBlock) {
    // Larger than both socket buffers together, so the kernel takes it in pieces.
    client.setSendBufSize(65536);
    server.setRecvBufSize(65536);
    // 4 MiB against 64 KiB buffers means write must keep sending after partial writes.
    std::string block(4 * 1024 * 1024, 0);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7 + i / 251);
    std::string received;
    // The reader drains the data concurrently. Without it, the writer would block once both
    // buffers fill.
    std::thread reader([&] { received = readAll(server); });
    send(block);
    client.close();
    reader.join();
    EXPECT_TRUE(received == block);
}

TEST_F(Connected, WriteToAClosedPeerThrowsInsteadOfSignalling) {
    server.close();
    const KvSocketException e = catchException<KvSocketException>([&] {
        for (int i = 0; i < 100; ++i) {
            // The first writes may still be buffered. Repeating them lets the failure appear as an
            // exception with id -3, not as a signal that ends the process.
            send(std::string(65536, 'z'));
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_EQ(e.getId(), -3);
    EXPECT_STREQ(e.getMessage(), "Cannot write into socket.");
}

TEST_F(Connected, CreateClosesTheHandleItHeld) {
    // Each create on an open socket must close the handle it held, so ten re-creates leave the
    // descriptor count unchanged.
    const int before = openDescriptors();
    for (int i = 0; i < 10; ++i) {
        client.create(false);
        listener.create();
    }
    EXPECT_EQ(openDescriptors(), before);
    // The accepted end sees the old connection go.
    char buf[4];
    EXPECT_EQ(catchException<KvSocketException>([&] { server.read(buf, 4, false); }).getId(), -6);
}

TEST_F(Connected, BlockedAcceptIsWokenByPing) {
    std::atomic<bool> accepted{false};
    KvSocket woken;
    std::thread t([&] { accepted = listener.accept(woken); });
    // Checks that accept is still blocked before ping wakes it.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(accepted.load());
    KvSocketUtils::ping(listener);
    t.join();
    EXPECT_TRUE(accepted.load());
    // The ping connection reads as closed by its peer.
    KvString line;
    EXPECT_FALSE(woken.readln(line));
}

TEST(KvServerSocket, PingFallsBackToShutdownWhenItCannotConnect) {
    // Bound to an address that is not local, the ping cannot connect; what it can do is shut
    // the listening socket down, which ends a blocked accept.
    KvServerSocket s(KvIPAddress("127.0.0.1", 0), 1);
    s.create();
    // The copy keeps s's port, but init gives it an address that ping cannot connect to, so ping
    // must act on the listening handle itself.
    KvServerSocket unreachable(s);
    unreachable.init(KvSocketUtils::ipAddr2NBO("0.0.0.1"), s.getPort());
    std::atomic<int> result{0};
    std::thread t([&] {
        KvSocket c;
        try {
            s.accept(c);
            result = 1;
        } catch (const KvSocketException& e) {
            result = e.getId();
        }
    });
    std::this_thread::sleep_for(20ms);
    // ping must not throw even though its connect fails. The blocked accept then ends with id -9
    // instead of returning.
    EXPECT_NO_THROW(KvSocketUtils::ping(unreachable));
    t.join();
    EXPECT_EQ(result.load(), -9);
    unreachable.release(); // shares s's handle
}

TEST(KvServerSocket, Failures) {
    // These sockets are made outside the fixture, so startup runs here first.
    KvSocketUtils::startup();
    // Nothing listens on a port just given back.
    KvServerSocket probe(KvIPAddress("127.0.0.1", 0), 1);
    probe.create();
    const KvULong port = probe.getPort();
    // Closing the probe frees the port, so the connect below is refused.
    probe.close();
    KvSocket c(KvIPAddress("127.0.0.1", port));
    c.create(false);
    const KvSocketException refused = catchException<KvSocketException>([&] { c.connect(); });
    EXPECT_EQ(refused.getId(), -2);
    EXPECT_EQ(std::string(refused.getMessage()),
              "Cannot connect to 127.0.0.1:" + std::to_string(port));
    EXPECT_NE(refused.getSysErrCode(), 0u);
    // ping on the client socket reports the refused connect as id -2, just as connect does.
    const KvSocketException pingRefused =
        catchException<KvSocketException>([&] { KvSocketUtils::ping(c); });
    EXPECT_EQ(pingRefused.getId(), -2);

    // An address of no local interface cannot be bound; the handle stays until close.
    KvServerSocket foreign(KvIPAddress("192.0.2.1", 8080), 1);
    const KvSocketException bind = catchException<KvSocketException>([&] { foreign.create(); });
    EXPECT_EQ(bind.getId(), -7);
    EXPECT_STREQ(bind.getMessage(), "Cannot bind to 192.0.2.1:8080");
    EXPECT_NE(foreign.getHandle(), INVALID_SOCKET);
    foreign.close();
    EXPECT_EQ(foreign.getHandle(), INVALID_SOCKET);

    // Non-blocking listener with nothing pending.
    KvServerSocket quiet(KvIPAddress("127.0.0.1", 0), 1);
    quiet.create();
    ASSERT_TRUE(quiet.setNonBlocking(true));
    KvSocket none;
    // A non-blocking accept with nothing pending returns false and leaves the target without a
    // handle.
    EXPECT_FALSE(quiet.accept(none));
    EXPECT_EQ(none.getHandle(), INVALID_SOCKET);
}

TEST(KvSocket, PortsAreRangeChecked) {
    // Each constructor and init must reject these values with id -10.
    for (KvULong port : {65536u, 70000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(
            catchException<KvSocketException>([&] { KvIPAddress a("127.0.0.1", port); }).getId(),
            -10);
        EXPECT_EQ(catchException<KvSocketException>([&] { KvServerSocket s(port); }).getId(), -10);
        KvSocket s;
        EXPECT_EQ(catchException<KvSocketException>([&] { s.init(LOOPBACK, port); }).getId(), -10);
        EXPECT_EQ(s.getPort(), 0u);
    }
    // The bounds 65535 and 0 are themselves accepted.
    EXPECT_EQ(KvServerSocket(65535).getPort(), 65535u);
    EXPECT_EQ(KvIPAddress(LOOPBACK, 0).getPort(), 0u);
}

TEST(KvIPAddress, ConversionsAndResolution) {
    // An empty host gives address 0 and keeps the port.
    EXPECT_EQ(KvIPAddress("", 80).getIpAddress(), 0u);
    EXPECT_EQ(KvIPAddress("", 80).getPort(), 80u);
    EXPECT_STREQ(KvIPAddress("127.0.0.1", 80).getIpAddressStr(), "127.0.0.1");
    EXPECT_EQ(KvIPAddress("localhost", 1).getIpAddress(), LOOPBACK);

    const KvULong ten = KvSocketUtils::ipAddr2NBO("10.0.0.1");
    const unsigned char expected[4] = {10, 0, 0, 1};
    // ipAddr2NBO puts the first dotted number in the lowest memory byte.
    EXPECT_EQ(std::memcmp(&ten, expected, 4), 0);
    EXPECT_STREQ(KvSocketUtils::ipAddr2String(LOOPBACK), "127.0.0.1");
    EXPECT_TRUE(KvSocketUtils::isIpAddress("192.168.0.1"));
    EXPECT_FALSE(KvSocketUtils::isIpAddress("localhost"));
    EXPECT_FALSE(KvSocketUtils::isIpAddress("255.255.255.255"));

    EXPECT_STREQ(KvSocketUtils::resolveIpAddress(LOOPBACK), "localhost");
    KvIPAddress local(LOOPBACK, 0);
    EXPECT_STREQ(local.getHostname(), "localhost");

    KvString host;
    KvSocketUtils::getLocalHost(host);
    char expectedHost[256] = {};
    // One byte is kept back so the zeroed last byte always terminates the name.
    gethostname(expectedHost, sizeof expectedHost - 1);
    EXPECT_STREQ(host, expectedHost);
}

// Failed look-ups run in a child inside a fresh network namespace: there a name server query
// fails locally and nothing leaves the machine.
TEST(KvIPAddress, FailedLookupsWithoutNetwork) {
    // Forking confines unshare to the child's network namespace. The parent judges only the exit
    // status.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0) {
            // The parent reads 77 as "namespace refused" and skips the test instead of failing it.
            _exit(77);
        }
        // The child counts its own failed checks. _exit leaves without running the copied
        // process's test-framework exit handlers.
        int failures = 0;
        try {
            KvIPAddress a("no-such-host.invalid", 80);
            failures++;
        } catch (KvUnknownHostException& e) {
            failures += e.getId() != -1;
            failures += !e.getMessage().equals("Cannot resolve host no-such-host.invalid");
        }
        // No reverse entry: remembered as "<unknown>".
        KvIPAddress nameless("192.0.2.77", 0);
        failures += !KvString(nameless.getHostname()).equals("<unknown>");
        failures += !KvString(nameless.getHostname()).equals("<unknown>");
        try {
            // Unlike getHostname, resolveIpAddress throws for an address that has no name.
            KvSocketUtils::resolveIpAddress(nameless.getIpAddress());
            failures++;
        } catch (KvUnknownHostException& e) {
            failures += !e.getMessage().equals("Cannot resolve IP 192.0.2.77");
        }
        _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no permission to create a network namespace";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(KvSocketGroup, MembershipOrderAndReadiness) {
    KvSocketGroup g;
    // Adding a handle that is already present is ignored.
    g.add(5);
    g.add(5);
    EXPECT_EQ(g.getCount(), 1u);
    // With 5 already in, handles 100..162 fill the group to 64, and 163 onward are dropped.
    for (SOCKET h = 100; h < 200; ++h)
        g.add(h);
    EXPECT_EQ(g.getCount(), 64u);
    EXPECT_FALSE(g.isEvent(163)); // the 65th was ignored
    g.removeAll();
    for (SOCKET h : {1, 2, 3, 4})
        g.add(h);
    // remove keeps the remaining handles in order. Removing an absent handle changes nothing.
    g.remove(2);
    g.remove(42);
    ASSERT_EQ(g.getCount(), 3u);
    EXPECT_EQ(g.getHandle(0), 1);
    EXPECT_EQ(g.getHandle(1), 3);
    EXPECT_EQ(g.getHandle(2), 4);

    KvServerSocket listener(KvIPAddress("127.0.0.1", 0), 2);
    listener.create();
    KvSocket a(KvIPAddress(LOOPBACK, listener.getPort()));
    a.create(false);
    a.connect();
    KvSocket server;
    ASSERT_TRUE(listener.accept(server));

    KvSocketGroup quiet;
    quiet.add(server);
    quiet.add(listener);
    // After wait, the group holds only the ready handles, so with none ready it ends up empty.
    EXPECT_EQ(quiet.wait(0), 0);
    EXPECT_EQ(quiet.getCount(), 0u);

    // Data arrives for server and a connection is pending for the listener, while a itself has
    // nothing to read.
    a.write("x");
    KvSocket b(KvIPAddress(LOOPBACK, listener.getPort()));
    b.create(false);
    b.connect(); // a pending connection makes the listener readable
    KvSocketGroup group;
    group.add(a);
    group.add(server);
    group.add(listener);
    // Two of the three are ready. The group is cut to them in their original order, so server
    // comes first.
    EXPECT_EQ(group.wait(-1), 2);
    EXPECT_FALSE(group.isEvent(a));
    EXPECT_TRUE(group.isEvent(server));
    EXPECT_TRUE(group.isEvent(listener));
    EXPECT_EQ(group.getHandle(0), server.getHandle());

    KvSocketGroup timed;
    timed.add(a);
    EXPECT_EQ(timed.wait(30), 0);
    KvSocketGroup empty;
    EXPECT_EQ(empty.wait(0), -1);
}

TEST(KvDatagramSocket, SendsOneDatagramPerWrite) {
    KvDatagramSocket receiver;
    receiver.create(true);
    // Bound directly to port 0 so the system picks a port, which getLocalName reads back.
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = LOOPBACK;
    ASSERT_EQ(bind(receiver.getHandle(), reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    KvIPAddress bound;
    receiver.getLocalName(bound);
    ASSERT_NE(bound.getPort(), 0u);

    KvDatagramSocket sender(KvIPAddress(LOOPBACK, bound.getPort()));
    sender.create(true);
    EXPECT_TRUE(isCloseOnExec(sender.getHandle()));
    EXPECT_TRUE(sender.setTTL(4));
    sender.connect();
    sender.write("first");
    sender.write("second datagram");
    char buf[64];
    // Each read returns one whole datagram, 5 and then 15 bytes, although the buffer could hold
    // both.
    EXPECT_EQ(receiver.read(buf, sizeof buf, false), 5);
    EXPECT_EQ(std::string(buf, 5), "first");
    EXPECT_EQ(receiver.read(buf, sizeof buf, false), 15);
    EXPECT_EQ(std::string(buf, 15), "second datagram");
}

} // namespace
