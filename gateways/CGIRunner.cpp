#include "gateways/CGIRunner.h"

#include <cerrno>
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

// What the child prints, on its way to the client: the header block of standard output is read
// for Status and Location. Standard error goes to the log, line by line; it becomes the answer
// only for a child that printed nothing at all on standard output (held until then).
class OutputRelay {
public:
    OutputRelay(HTTPResponse& response, const char* scriptPath)
        : response(response), scriptPath(scriptPath) {}
    ~OutputRelay() { CGIPipes::closeHandle(spill); }
    OutputRelay(const OutputRelay&) = delete;
    OutputRelay& operator=(const OutputRelay&) = delete;

    bool isClientGone() const { return clientGone; }
    bool hasStdoutEnded() const { return stdoutEnded; }

    void onStdout(const unsigned char* data, KvULong size) {
        if (stdoutBytes == 0) {
            // A page is coming: what standard error said so far is only for the log.
            held.clear();
            CGIPipes::closeHandle(spill);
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
        if (scanning) {
            // No complete header block: everything goes out as it came.
            scanning = false;
            emit(header.getBuf(), header.length());
            header.clear();
        }
        stdoutEnded = true;
        response.setBodyCarriesHeaderEnd(false);
        if (stdoutBytes > 0) {
            return;
        }
        // A child that printed no page failed: its standard error says why.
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

    void onStderr(const unsigned char* data, KvULong size) {
        logStderr(data, size);
        if (!stdoutEnded && stdoutBytes == 0) {
            hold(data, size);
        }
    }

    // After the child's output has ended: a child that printed nothing at all still gets its
    // answer (the 500 prepared by onStdoutEnd).
    void finish() {
        if (!errLine.isEmpty()) {
            logLine();
        }
        if (stderrDropped > 0) {
            KvString text = KvFormattedString::formatUnbounded(
                TEXT_STDERR_DROPPED, scriptPath, static_cast<unsigned long long>(stderrDropped));
            writeLog(text);
        }
        if (!written && !clientGone) {
            try {
                response.sendHeader();
            } catch (KvSocketException&) {
                clientGone = true;
            }
        }
    }

private:
    static constexpr const char* TEXT_STDERR = "CGI stderr %s: %s";
    static constexpr const char* TEXT_STDERR_DROPPED =
        "CGI stderr %s: %llu more bytes not logged";
    // Longest line logged as one entry, and the most standard error logged for one request.
    static constexpr KvULong LOG_LINE_MAX = 1024;
    static constexpr uint64_t LOG_BYTES_MAX = 65536;

    void emit(const unsigned char* data, KvULong size) {
        if (size == 0 || clientGone) {
            return;
        }
        try {
            response.write(data, size);
            written = true;
        } catch (KvSocketException&) {
            clientGone = true;
        }
    }

    void writeLog(const char* text) {
        HTTPLog* log = response.getLog();
        if (log != nullptr) {
            log->log(text, HTTPLog::LOG_ERROR);
        }
    }

    void logLine() {
        KvString text = KvFormattedString::formatUnbounded(TEXT_STDERR, scriptPath, errLine.c_str());
        errLine.clear();
        writeLog(text);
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
            passThrough();
            return;
        case CGIHeaderScanner::State::COMPLETE:
            sendHeaderBlock(scanner.getEnd());
            return;
        }
    }

    void passThrough() {
        scanning = false;
        emit(header.getBuf(), header.length());
        header.clear();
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

    void hold(const unsigned char* data, KvULong size) {
        if (spill < 0 && !spillFailed && held.length() + size <= STDERR_MEMORY) {
            appendGrowing(held, data, size);
            return;
        }
        if (spill < 0 && !spillFailed) {
            spill = SpoolFile::open("ostrel-cgi");
            spillFailed = spill < 0;
        }
        // Without a file, what does not fit is dropped rather than held without bound.
        if (spill >= 0 && !SpoolFile::writeAll(spill, data, size)) {
            CGIPipes::closeHandle(spill);
            spillFailed = true;
        }
    }

    HTTPResponse& response;
    const char* scriptPath;
    KvString header;
    CGIHeaderScanner scanner;
    bool scanning = true;
    uint64_t stdoutBytes = 0;
    bool stdoutEnded = false;
    bool written = false;
    bool clientGone = false;
    KvString held;
    int spill = -1;
    bool spillFailed = false;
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

    KvString environment = buildCgiEnvironment(request, target, settings.searchPath,
                                               settings.passAuthorization);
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
    OutputRelay relay(response, target.scriptFilename.c_str());
    unsigned char body[BLOCK_SIZE];
    KvULong bodyLength = 0;
    KvULong bodySent = 0;
    KvULong remaining = request.contentLength;
    bool clientDone = false;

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
        if (relay.isClientGone() || (pipes.stdOutRd < 0 && pipes.stdErrRd < 0)) {
            // Nobody takes the output, or the child can no longer answer: stop feeding it.
            closeOrFail(pipes.stdInWr, "Cannot close StdInWr handle.");
            CGIPipes::closeHandle(pipes.stdOutRd);
            CGIPipes::closeHandle(pipes.stdErrRd);
            break;
        }

        pollfd fds[3];
        nfds_t count = 0;
        int inSlot = -1;
        int outSlot = -1;
        int errSlot = -1;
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
        if (count == 0) {
            continue;
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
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
            relay.onStdoutEnd();
        }
        if (errSlot >= 0 && fds[errSlot].revents != 0 && !drain(pipes.stdErrRd, relay, false)) {
            CGIPipes::closeHandle(pipes.stdErrRd);
        }
    }
    if (!relay.hasStdoutEnded()) {
        relay.onStdoutEnd();
    }
    relay.finish();
    pipes.closeAll();
}

} // namespace

void CGIRunner::run(const char* interpreter, const char* scriptPath, HTTPRequest& request,
                    const RequestTarget& target, HTTPResponse& response,
                    std::atomic<pid_t>* childGroup) {
    std::vector<KvString> words = splitWords(interpreter);
    words.emplace_back(scriptPath);
    KvString commandLine = KvFormattedString::formatUnbounded("%s %s", interpreter, scriptPath);
    runChild(words, commandLine, request, target, response, childGroup,
             {exitWaitMs, killGraceMs, searchPath.c_str(), passAuthorization});
}

void CGIRunner::run(const char* commandLine, HTTPRequest& request, const RequestTarget& target,
                    HTTPResponse& response, std::atomic<pid_t>* childGroup) {
    runChild(splitWords(commandLine), KvString(commandLine), request, target, response, childGroup,
             {exitWaitMs, killGraceMs, searchPath.c_str(), passAuthorization});
}

void CGIRunner::terminate(const std::atomic<pid_t>& childGroup) {
    pid_t group = childGroup.load();
    if (group > 0) {
        ::kill(-group, SIGKILL);
    }
}
