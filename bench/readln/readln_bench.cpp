// Reads HTTP request header blocks over a loopback connection with KvSocket::readln, or with
// the one-byte-per-receive loop it replaced (--bytewise), and reports lines and time per line.
// Run it under `strace -c -f -e trace=recvfrom` to count receives per line (see ./run).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kvbase/net/KvServerSocket.h"
#include "kvbase/net/KvSocket.h"
#include "kvbase/net/KvSocketUtils.h"

namespace {

// One header block: seven header lines and the empty line that ends it, each terminated by CR LF.
const char REQUEST[] = "GET /docs/index.php?page=2 HTTP/1.1\r\n"
                       "Host: localhost:8080\r\n"
                       "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101\r\n"
                       "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                       "Accept-Language: en-US,en;q=0.5\r\n"
                       "Accept-Encoding: gzip, deflate\r\n"
                       "Connection: keep-alive\r\n"
                       "\r\n";
// Lines per REQUEST, the empty line included; main checks the total against this count.
constexpr int LINES_PER_REQUEST = 8;

// The earlier algorithm: one receive per byte, 255-byte chunks, CR dropped.
bool readlnBytewise(KvSocket& s, KvString& line) {
    // The line starts empty; pieces are appended as the chunk fills.
    line.truncate(0);
    char chunk[256] = {};
    KvULong fill = 0;
    try {
        for (;;) {
            s.read(chunk + fill, 1, false);
            const char c = chunk[fill];
            // A CR is not kept because fill doesn't advance, so the next byte overwrites it.
            if (c == '\r')
                continue;
            if (c == '\n') {
                chunk[fill] = 0;
                line.append(chunk);
                return true;
            }
            // When fill reaches 255, chunk[0..254] hold data and chunk[255] was never written, so
            // it is still 0 and append gets a terminated 255-byte piece.
            if (++fill == 255) {
                line.append(chunk);
                fill = 0;
            }
        }
    } catch (const KvSocketException& e) {
        // A KvSocketException with id -6 ends reading with false, and any other is rethrown. Bytes
        // of a line that is not yet finished are dropped.
        if (e.getId() == -6)
            return false;
        throw;
    }
}

} // namespace

int main(int argc, char** argv) {
    bool bytewise = false;
    int requests = 2000;
    // Any argument other than --bytewise is read as the request count; a non-number gives 0.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bytewise") == 0)
            bytewise = true;
        else
            requests = std::atoi(argv[i]);
    }
    KvSocketUtils::startup();
    // Port 0 lets the system choose a port, and the writer reads the chosen one back through
    // getPort.
    KvServerSocket listener(KvIPAddress("127.0.0.1", 0), 1);
    listener.create();

    // The writer sends every request back to back and then closes, so the read loop ends at the
    // end of the stream.
    std::thread writer([&] {
        KvSocket out(KvIPAddress("127.0.0.1", listener.getPort()));
        out.create(false);
        out.connect();
        for (int i = 0; i < requests; ++i)
            out.write(REQUEST);
        out.close();
    });

    KvSocket in;
    listener.accept(in);
    KvString line;
    long lines = 0;
    // The clock starts after accept, so the connection setup is not timed.
    const auto start = std::chrono::steady_clock::now();
    while (bytewise ? readlnBytewise(in, line) : in.readln(line))
        ++lines;
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    writer.join();

    // For example, 2000 requests must give 16,000 lines; any other count exits with 1 before a
    // rate is printed.
    if (lines != static_cast<long>(requests) * LINES_PER_REQUEST) {
        std::fprintf(stderr, "read %ld lines, expected %ld\n", lines,
                     static_cast<long>(requests) * LINES_PER_REQUEST);
        return 1;
    }
    std::printf("%s: %ld lines, %.0f ns per line\n", bytewise ? "bytewise" : "readln", lines,
                ns / static_cast<double>(lines));
    return 0;
}
