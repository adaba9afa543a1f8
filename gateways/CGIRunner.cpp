#include "gateways/CGIRunner.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <unistd.h>
#include <vector>

#include "gateways/CGIEnvironment.h"
#include "gateways/CGIHeaderScanner.h"
#include "gateways/CGIPipes.h"
#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/core/KvString.h"
#include "http/HTTPLog.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/RequestTarget.h"
#include "http/SpoolFile.h"

namespace {

constexpr KvULong BLOCK_SIZE = 4096;
// Standard error held in memory while standard output still runs; the rest goes to a file.
constexpr KvULong STDERR_MEMORY = 65536;

[[noreturn]] void fail(const char* message) {
    throw KvException(message, -1);
}

// Words of a command text: blanks separate words, double quotes group them (the quotes
// themselves are dropped), so an interpreter path with spaces is one word.
std::vector<KvString> splitWords(const char* text) {
    std::vector<KvString> words;
    KvString word;
    bool inWord = false;
    bool quoted = false;
    for (const char* p = text; *p != '\0'; ++p) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word.append(static_cast<int>(static_cast<unsigned char>(c)));
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

// Pipe ends stay clear of 0, 1 and 2, so that the child's dup2 onto its standard descriptors
// never meets one of them (dup2 onto itself would keep close-on-exec).
bool moveAboveStdio(int& fd) {
    if (fd > 2) {
        return true;
    }
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    CGIPipes::closeHandle(fd);
    fd = moved;
    return moved >= 0;
}

void openPipe(int& readEnd, int& writeEnd, const char* message) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        fail(message);
    }
    readEnd = fds[0];
    writeEnd = fds[1];
    if (!moveAboveStdio(readEnd) || !moveAboveStdio(writeEnd)) {
        fail(message);
    }
}

// Only the server's own ends are non-blocking; the child's ends keep their blocking mode.
void setNonBlocking(int fd, const char* message) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        fail(message);
    }
}

void closeOrFail(int& fd, const char* message) {
    if (!CGIPipes::closeHandle(fd)) {
        fail(message);
    }
}

// A full pipe to a child that has gone raises SIGPIPE in the writing thread: keep it blocked for
// the run and discard one that arrived, whatever the process's disposition is.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    }
    ~SigpipeBlock() {
        if (sigismember(&previous, SIGPIPE)) {
            return;
        }
        sigset_t pending;
        sigemptyset(&pending);
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
            timespec none{};
            sigtimedwait(&pipeOnly, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipeOnly;
    sigset_t previous;
};

// Appends with doubling growth: a string grows to exactly what it needs otherwise.
void appendGrowing(KvString& text, const unsigned char* data, KvULong size) {
    KvULong needed = text.length() + size;
    if (needed >= text.getBufLength()) {
        KvULong doubled = 2 * text.getBufLength();
        text.resize(needed > doubled ? needed : doubled);
    }
    text.append(data, size);
}

// What the child prints, on its way to the client: the header block of standard output is held
// until it has been read whole and found well-formed (else 502), then sent with its Status and
// Location applied. Standard error goes to the log, line by line; it becomes the answer only for
// a child that printed nothing at all on standard output (held until then, up to a limit).
class OutputRelay {
public:
    OutputRelay(HTTPResponse& response, const char* scriptPath, uint64_t stderrLimit)
        : response(response), scriptPath(scriptPath), stderrLimit(stderrLimit) {}
    ~OutputRelay() { CGIPipes::closeHandle(spill); }
    OutputRelay(const OutputRelay&) = delete;
    OutputRelay& operator=(const OutputRelay&) = delete;

    // Nothing more goes to the client: it is gone, or the answer was refused.
    bool isDone() const { return clientGone || refused; }
    bool hasStdoutEnded() const { return stdoutEnded; }

    void onStdout(const unsigned char* data, KvULong size) {
        if (stdoutBytes == 0) {
            // A page is coming: what standard error said so far is only for the log.
            dropHeld();
        }
        stdoutBytes += size;
        if (!scanning) {
            emit(data, size);
            return;
        }
        appendGrowing(header, data, size);
        scanHeader();
    }

    void onStdoutEnd() {
        stdoutEnded = true;
        if (scanning && stdoutBytes > 0) {
            refuse("the output ended inside the header block");
            return;
        }
        scanning = false;
        response.setBodyCarriesHeaderEnd(false);
    }

    void onStderr(const unsigned char* data, KvULong size) {
        logStderr(data, size);
        // Standard output may end before the last of standard error has been read.
        if (stdoutBytes == 0) {
            hold(data, size);
        }
    }

    void onTimeLimit(uint64_t limitMs) {
        KvString text = KvFormattedString::formatUnbounded(
            TEXT_TIME_LIMIT, static_cast<unsigned long long>(limitMs), scriptPath);
        writeLog(text, HTTPLog::LOG_ERROR);
        // Once the answer has begun, only the end of the connection can tell that it broke off.
        if (!response.isHeaderSent()) {
            response.sendError(lookupStatus(504), "The CGI program did not answer in time.", true);
        }
    }

    // A stopping server ended the child: when nothing has gone to the client yet, 503 says so.
    void onStop() {
        KvString text = KvFormattedString::formatUnbounded(TEXT_STOPPED, scriptPath);
        writeLog(text, HTTPLog::LOG_REQUEST);
        if (!written && !isDone() && !response.isHeaderSent()) {
            response.sendError(lookupStatus(503),
                               "The server is stopping; the CGI program was ended.", true);
        }
    }

    void onClientLeft() {
        clientGone = true;
        KvString text = KvFormattedString::formatUnbounded(TEXT_CLIENT_LEFT, scriptPath);
        writeLog(text, HTTPLog::LOG_REQUEST);
    }

    // Once the run is over, whatever way: the rest of the log.
    void flushLog() {
        if (!errLine.isEmpty()) {
            logLine();
        }
        if (stderrDropped > 0) {
            KvString text = KvFormattedString::formatUnbounded(
                TEXT_STDERR_DROPPED, scriptPath, static_cast<unsigned long long>(stderrDropped));
            writeLog(text, HTTPLog::LOG_ERROR);
        }
        if (heldDropped > 0) {
            KvString text = KvFormattedString::formatUnbounded(
                TEXT_HELD_DROPPED, scriptPath, static_cast<unsigned long long>(heldDropped),
                static_cast<unsigned long long>(stderrLimit));
            writeLog(text, HTTPLog::LOG_ERROR);
        }
    }

    // After both outputs have ended: a child that printed no page failed, and what it said on
    // standard error is the answer.
    void finish() {
        if (stdoutBytes == 0 && !isDone()) {
            answerWithStderr();
        }
        if (!written && !isDone()) {
            try {
                response.sendHeader();
            } catch (KvSocketException&) {
                clientGone = true;
            }
        }
    }

private:
    static constexpr const char* TEXT_STDERR = "CGI stderr %s: %s";
    static constexpr const char* TEXT_STDERR_DROPPED = "CGI stderr %s: %llu more bytes not logged";
    static constexpr const char* TEXT_HELD_DROPPED =
        "CGI stderr %s: %llu bytes dropped beyond the limit of %llu held for the answer";
    static constexpr const char* TEXT_REFUSED = "CGI answer of %s refused (502): %s";
    static constexpr const char* TEXT_TIME_LIMIT = "CGI time limit of %llu ms reached: %s";
    static constexpr const char* TEXT_CLIENT_LEFT = "CGI client left, child ended: %s";
    static constexpr const char* TEXT_STOPPED = "CGI child ended by a server stop: %s";
    // Longest line logged as one entry, and the most standard error logged for one request.
    static constexpr KvULong LOG_LINE_MAX = 1024;
    static constexpr uint64_t LOG_BYTES_MAX = 65536;

    void emit(const unsigned char* data, KvULong size) {
        if (size == 0 || isDone()) {
            return;
        }
        try {
            response.write(data, size);
            written = true;
        } catch (KvSocketException&) {
            clientGone = true;
        }
    }

    void writeLog(const char* text, int level) {
        HTTPLog* log = response.getLog();
        if (log != nullptr) {
            log->log(text, level);
        }
    }

    void logLine() {
        KvString text =
            KvFormattedString::formatUnbounded(TEXT_STDERR, scriptPath, errLine.c_str());
        errLine.clear();
        writeLog(text, HTTPLog::LOG_ERROR);
    }

    void logStderr(const unsigned char* data, KvULong size) {
        for (KvULong i = 0; i < size; i++) {
            if (stderrLogged >= LOG_BYTES_MAX) {
                stderrDropped += size - i;
                return;
            }
            stderrLogged++;
            const unsigned char c = data[i];
            if (c == '\n') {
                logLine();
                continue;
            }
            if (c == '\r' && i + 1 < size && data[i + 1] == '\n') {
                continue;
            }
            // Control bytes would forge or garble log lines.
            errLine.append(static_cast<int>(c < 0x20 || c == 0x7F ? '?' : c));
            if (errLine.length() >= LOG_LINE_MAX) {
                logLine();
            }
        }
    }

    void scanHeader() {
        switch (scanner.scan(header.getBuf(), header.length())) {
        case CGIHeaderScanner::State::NEED_MORE:
            return;
        case CGIHeaderScanner::State::MALFORMED:
            refuse(CGIHeaderScanner::describe(scanner.getFault()));
            return;
        case CGIHeaderScanner::State::COMPLETE:
            sendHeaderBlock(scanner.getEnd());
            return;
        }
    }

    // Nothing of the child's output has gone out: the client gets the error page instead.
    void refuse(const char* reason) {
        scanning = false;
        refused = true;
        header.clear();
        KvString text = KvFormattedString::formatUnbounded(TEXT_REFUSED, scriptPath, reason);
        writeLog(text, HTTPLog::LOG_ERROR);
        response.sendError(HTTPStatus::BAD_GATEWAY,
                           "The CGI program did not answer with a valid header block.", true);
    }

    // The child's header block ends before `end`: apply its Status and Location lines and send
    // everything else byte for byte.
    void sendHeaderBlock(size_t end) {
        scanning = false;
        CGIHeaderScanner::Block block = CGIHeaderScanner::interpret(header.getBuf(), end);
        if (block.status != 0) {
            response.setStatus(block.status);
        } else if (block.location) {
            response.setStatus(302);
        }
        // The start of the body leaves with the block, in one send.
        if (!response.isHeadOnly()) {
            block.kept.append(header.getBuf() + end, header.length() - static_cast<KvULong>(end));
        }
        header.clear();
        emit(block.kept.getBuf(), block.kept.length());
        // From here on the child writes body: a HEAD answer drops it.
        response.setBodyCarriesHeaderEnd(false);
    }

    void answerWithStderr() {
        response.setStatus(500);
        response.addHeader("Content-Type", "text/plain");
        response.setHeaderOnFirstWrite(true);
        emit(held.getBuf(), held.length());
        held.clear();
        if (spill >= 0) {
            unsigned char buffer[BLOCK_SIZE];
            if (::lseek(spill, 0, SEEK_SET) == 0) {
                ssize_t n;
                while (!clientGone && (n = ::read(spill, buffer, sizeof buffer)) != 0) {
                    if (n < 0 && errno == EINTR) {
                        continue;
                    }
                    if (n < 0) {
                        break;
                    }
                    emit(buffer, static_cast<KvULong>(n));
                }
            }
            CGIPipes::closeHandle(spill);
        }
    }

    void dropHeld() {
        held.clear();
        CGIPipes::closeHandle(spill);
        heldBytes = 0;
        heldDropped = 0;
    }

    // Up to the limit, in memory first, then in the spill file; the rest is only counted.
    void hold(const unsigned char* data, KvULong size) {
        const uint64_t room = heldBytes < stderrLimit ? stderrLimit - heldBytes : 0;
        const KvULong take = size < room ? size : static_cast<KvULong>(room);
        heldDropped += size - take;
        if (take == 0) {
            return;
        }
        if (spill < 0 && !spillFailed && held.length() + take <= STDERR_MEMORY) {
            appendGrowing(held, data, take);
            heldBytes += take;
            return;
        }
        if (spill < 0 && !spillFailed) {
            spill = SpoolFile::open("ostrel-cgi");
            spillFailed = spill < 0;
        }
        if (spill >= 0 && SpoolFile::writeAll(spill, data, take)) {
            heldBytes += take;
            return;
        }
        // Without a file, what does not fit in memory is dropped rather than held without bound.
        if (spill >= 0) {
            CGIPipes::closeHandle(spill);
            spillFailed = true;
        }
        heldDropped += take + (heldBytes - held.length());
        heldBytes = held.length();
    }

    HTTPResponse& response;
    const char* scriptPath;
    const uint64_t stderrLimit;
    KvString header;
    CGIHeaderScanner scanner;
    bool scanning = true;
    uint64_t stdoutBytes = 0;
    bool stdoutEnded = false;
    bool written = false;
    bool clientGone = false;
    bool refused = false;
    KvString held;
    int spill = -1;
    bool spillFailed = false;
    uint64_t heldBytes = 0;
    uint64_t heldDropped = 0;
    KvString errLine;
    uint64_t stderrLogged = 0;
    uint64_t stderrDropped = 0;
};

// Reads what is there from a non-blocking pipe end: true while it stays open.
bool drain(int fd, OutputRelay& relay, bool isStdout) {
    unsigned char buffer[BLOCK_SIZE];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        if (isStdout) {
            relay.onStdout(buffer, static_cast<KvULong>(n));
        } else {
            relay.onStderr(buffer, static_cast<KvULong>(n));
        }
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

struct ChildSettings {
    KvULong exitWaitMs;
    KvULong killGraceMs;
    const char* searchPath;
    bool passAuthorization;
    KvULong timeLimitMs;
    KvULong stderrLimit;
};

void runChild(const std::vector<KvString>& words, const KvString& commandLine, HTTPRequest& request,
              const RequestTarget& target, HTTPResponse& response, std::atomic<pid_t>* childGroup,
              const ChildSettings& settings) {
    SigpipeBlock sigpipeBlock;
    CGIPipes pipes;
    pipes.group = childGroup;
    pipes.exitWaitMs = settings.exitWaitMs;
    pipes.killGraceMs = settings.killGraceMs;

    openPipe(pipes.stdOutRd, pipes.stdOutWr, "Cannot create StdOutRd pipe.");
    openPipe(pipes.stdErrRd, pipes.stdErrWr, "Cannot create StdErrRd pipe.");
    setNonBlocking(pipes.stdErrRd, "Cannot create StdErrRd pipe.");
    setNonBlocking(pipes.stdOutRd, "Cannot set StdOut handle information.");
    openPipe(pipes.stdInRd, pipes.stdInWr, "Cannot create StdIn pipe.");
    setNonBlocking(pipes.stdInWr, "Cannot set StdIn handle information.");

    KvString environment =
        buildCgiEnvironment(request, target, settings.searchPath, settings.passAuthorization);
    std::vector<char*> envp;
    for (char* p = reinterpret_cast<char*>(environment.getBuf()); *p != '\0'; p += strlen(p) + 1) {
        envp.push_back(p);
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const KvString& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    KvString message =
        KvFormattedString::formatUnbounded("Cannot create process: %s", commandLine.c_str());
    if (words.empty()) {
        fail(message);
    }

    // The child gets its three pipe ends as 0, 1 and 2 and nothing else, default signal
    // handling, an empty signal mask and a process group of its own.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, pipes.stdInRd, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes.stdOutWr, 1);
    posix_spawn_file_actions_adddup2(&actions, pipes.stdErrWr, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Scripts open their neighbours by relative names; the server's own directory is no place
    // for them.
    KvString directory = target.scriptFilename;
    const int slash = directory.lastIndexOf('/');
    if (slash > 0) {
        directory.truncate(static_cast<KvULong>(slash));
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    } else if (slash == 0) {
        posix_spawn_file_actions_addchdir_np(&actions, "/");
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        errno = rc;
        fail(message);
    }
    pipes.process = pid;
    if (childGroup != nullptr) {
        childGroup->store(pid);
    }

    // The child holds its own copies; ours would hide the end of its input and output.
    CGIPipes::closeHandle(pipes.stdInRd);
    closeOrFail(pipes.stdOutWr, "Cannot close StdOutWr handle.");
    closeOrFail(pipes.stdErrWr, "Cannot close StdErrWr handle.");

    response.setBodyCarriesHeaderEnd(true);
    OutputRelay relay(response, target.scriptFilename.c_str(), settings.stderrLimit);
    unsigned char body[BLOCK_SIZE];
    KvULong bodyLength = 0;
    KvULong bodySent = 0;
    KvULong remaining = request.contentLength;
    bool clientDone = false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        settings.timeLimitMs == 0 ? Clock::time_point::max()
                                  : Clock::now() + std::chrono::milliseconds(settings.timeLimitMs);
    // Once the body has been read, the connection is only watched for the client's end.
    int client = request.connection != nullptr ? request.connection->getHandle() : -1;
    // The child is of no further use: its group is ended rather than given time.
    bool endChild = false;
    // terminate() marks the group negative before it ends the child.
    const auto endedByStop = [childGroup] {
        return childGroup != nullptr && childGroup->load() < 0;
    };

    // Body, standard output and standard error move at the same time, so that no child can
    // block the server by filling one pipe while the server waits on another.
    while (pipes.stdInWr >= 0 || pipes.stdOutRd >= 0 || pipes.stdErrRd >= 0) {
        if (pipes.stdInWr >= 0 && bodySent == bodyLength) {
            if (remaining > 0 && !clientDone) {
                try {
                    int n = request.readBody(body, remaining < BLOCK_SIZE ? remaining : BLOCK_SIZE);
                    if (n > 0) {
                        bodyLength = static_cast<KvULong>(n);
                        bodySent = 0;
                        remaining -= bodyLength;
                    } else {
                        clientDone = true;
                    }
                } catch (KvSocketException&) {
                    clientDone = true;
                }
            }
            if (bodySent == bodyLength && (remaining == 0 || clientDone)) {
                closeOrFail(pipes.stdInWr, "Cannot close StdInWr handle.");
            }
        }
        if (relay.isDone() || (pipes.stdOutRd < 0 && pipes.stdErrRd < 0)) {
            // Nobody takes the output, or the child can no longer answer: stop feeding it.
            endChild = relay.isDone();
            break;
        }
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                relay.onTimeLimit(settings.timeLimitMs);
                endChild = true;
                break;
            }
            timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }

        pollfd fds[4];
        nfds_t count = 0;
        int inSlot = -1;
        int outSlot = -1;
        int errSlot = -1;
        int clientSlot = -1;
        if (pipes.stdInWr >= 0 && bodySent < bodyLength) {
            inSlot = static_cast<int>(count);
            fds[count++] = {pipes.stdInWr, POLLOUT, 0};
        }
        if (pipes.stdOutRd >= 0) {
            outSlot = static_cast<int>(count);
            fds[count++] = {pipes.stdOutRd, POLLIN, 0};
        }
        if (pipes.stdErrRd >= 0) {
            errSlot = static_cast<int>(count);
            fds[count++] = {pipes.stdErrRd, POLLIN, 0};
        }
        // Not POLLIN: bytes the client sent after its request would wake the loop for ever.
        if (client >= 0 && (remaining == 0 || clientDone)) {
            clientSlot = static_cast<int>(count);
            fds[count++] = {client, POLLRDHUP, 0};
        }
        const int ready = ::poll(fds, count, timeout);
        if (endedByStop()) {
            relay.onStop();
            endChild = true;
            break;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0) {
            continue;
        }
        if (clientSlot >= 0 && fds[clientSlot].revents != 0) {
            if ((fds[clientSlot].revents & POLLNVAL) != 0) {
                client = -1;
            } else {
                relay.onClientLeft();
                endChild = true;
                break;
            }
        }
        if (inSlot >= 0 && fds[inSlot].revents != 0) {
            ssize_t n = ::write(pipes.stdInWr, body + bodySent, bodyLength - bodySent);
            if (n > 0) {
                bodySent += static_cast<KvULong>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // The child does not take its input (any more).
                closeOrFail(pipes.stdInWr, "Cannot close StdInWr handle.");
            }
        }
        if (outSlot >= 0 && fds[outSlot].revents != 0 && !drain(pipes.stdOutRd, relay, true)) {
            CGIPipes::closeHandle(pipes.stdOutRd);
            if (endedByStop()) {
                relay.onStop();
                endChild = true;
                break;
            }
            relay.onStdoutEnd();
        }
        if (errSlot >= 0 && fds[errSlot].revents != 0 && !drain(pipes.stdErrRd, relay, false)) {
            CGIPipes::closeHandle(pipes.stdErrRd);
        }
    }
    if (endChild) {
        pipes.exitWaitMs = 0;
    } else {
        if (!relay.hasStdoutEnded()) {
            relay.onStdoutEnd();
        }
        relay.finish();
    }
    relay.flushLog();
    pipes.closeAll();
}

} // namespace

void CGIRunner::run(const char* interpreter, const char* scriptPath, HTTPRequest& request,
                    const RequestTarget& target, HTTPResponse& response,
                    std::atomic<pid_t>* childGroup) {
    std::vector<KvString> words = splitWords(interpreter);
    words.emplace_back(scriptPath);
    KvString commandLine = KvFormattedString::formatUnbounded("%s %s", interpreter, scriptPath);
    runChild(
        words, commandLine, request, target, response, childGroup,
        {exitWaitMs, killGraceMs, searchPath.c_str(), passAuthorization, timeLimitMs, stderrLimit});
}

void CGIRunner::run(const char* commandLine, HTTPRequest& request, const RequestTarget& target,
                    HTTPResponse& response, std::atomic<pid_t>* childGroup) {
    runChild(
        splitWords(commandLine), KvString(commandLine), request, target, response, childGroup,
        {exitWaitMs, killGraceMs, searchPath.c_str(), passAuthorization, timeLimitMs, stderrLimit});
}

void CGIRunner::terminate(std::atomic<pid_t>& childGroup) {
    pid_t group = childGroup.load();
    // Marked first, so that the run that sees its pipes end knows why.
    while (group > 0 && !childGroup.compare_exchange_weak(group, -group)) {
    }
    if (group > 0) {
        ::kill(-group, SIGKILL);
    }
}
