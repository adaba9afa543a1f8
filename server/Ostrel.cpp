#include "server/Ostrel.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <thread>

#include "gateways/CGIRunner.h"
#include "gateways/PhpBridge.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/net/KvIPAddress.h"
#include "kvbase/net/KvSocketUtils.h"
#include "kvbase/system/KvDesktop.h"
#include "server/FallbackScript.h"
#include "server/OstrelControl.h"
#include "server/RequestMapper.h"
#include "server/ServeRequest.h"
#include "http/HTTPResponse.h"
#include "server/SiteTables.h"

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The engine whose listener or worker the current thread is.
thread_local const Ostrel* tlsEngine = nullptr;

// How long the listener waits for a free worker before it looks again; a worker becoming idle
// or a stop wakes it earlier.
constexpr std::chrono::milliseconds IDLE_WAIT{200};
// Pause after a failed accept (out of descriptors or buffers), growing with repeated failures.
constexpr std::chrono::milliseconds ACCEPT_BACKOFF{100};
// How long a stop lets answers under way go on sending.
constexpr std::chrono::milliseconds STOP_SEND_TIME{500};

// -2: a file or folder that cannot be opened, as everywhere in the library.
constexpr int ID_NOT_FOUND = -2;

// A document folder that is missing or closed to the server would turn every request into a
// 404 that nobody explains: refused at start, with the folder and the system's reason.
void verifyDocumentFolder(const KvString& path) {
    struct stat st;
    if (::stat(path, &st) != 0) {
        const int error = errno;
        throw KvFileNotFoundException(
            KvFormattedString::formatUnbounded(
                "Document folder not found: %s (%s). Create it or change the document path.",
                path.c_str(), std::strerror(error)),
            ID_NOT_FOUND, static_cast<KvULong>(error));
    }
    if (!S_ISDIR(st.st_mode)) {
        throw KvException(
            KvFormattedString::formatUnbounded(
                "Document folder is not a folder: %s. Give the path of a folder.", path.c_str()),
            -1);
    }
    if (::access(path, R_OK | X_OK) != 0) {
        const int error = errno;
        throw KvException(KvFormattedString::formatUnbounded(
                              "Document folder cannot be read: %s (%s). Give the server read "
                              "access or change the document path.",
                              path.c_str(), std::strerror(error)),
                          -1);
    }
}

// Raises the soft descriptor limit to the hard one: every held connection is a descriptor.
// Returns the limit in force.
rlim_t raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur;
}

// Connections held when the settings leave it open: what the descriptor limit allows, less a
// reserve for files, pipes of CGI children and what scripts open.
KvULong connectionsFor(rlim_t descriptors) {
    const rlim_t reserve = descriptors / 4 < 1024 ? descriptors / 4 : 1024;
    const rlim_t n = descriptors - reserve;
    return n > 100000000 ? 100000000 : static_cast<KvULong>(n);
}

} // namespace

Ostrel::Ostrel() : Ostrel(nullptr, OstrelConfig()) {}

Ostrel::Ostrel(OstrelControl* control, const OstrelConfig& config)
    : config(config), stopRequested(false), control(control), localPort(0), connectionLimit(0),
      listenerInRun(false) {
    this->config.docPath = config.resolve(config.docPath);
    idle.wakeHandle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (OstrelWorker& w : workers) {
        w.idleSignal = &idle;
        w.owner = this;
    }
    startupPhp(config.getSiteDirectory().c_str());
}

Ostrel::~Ostrel() {
    if (!isEngineThread()) {
        stop(true, config.workerStopTimeoutMs + 1000);
        waitListenerEnded();
        thread.join(KvThread::INFINITE_WAIT);
        // The listener's failure path leaves the workers running.
        stopWorkers();
        for (OstrelWorker& w : workers) {
            w.waitEnded();
            w.thread.join(KvThread::INFINITE_WAIT);
        }
    }
    closeServerSocket();
    if (idle.wakeHandle >= 0) {
        ::close(idle.wakeHandle);
    }
    shutdownPhp();
}

void Ostrel::configure(OstrelControl* control, const OstrelConfig& config) {
    this->control = control;
    this->config = config;
    this->config.docPath = config.resolve(config.docPath);
}

bool Ostrel::isEngineThread() const {
    return tlsEngine == this || OstrelWorker::currentOwner() == this;
}

bool Ostrel::isRunning() const {
    return thread.isActive();
}

KvULong Ostrel::getLocalPort() const {
    return localPort.load();
}

void Ostrel::waitListenerEnded() {
    std::unique_lock<std::mutex> l(stateLock);
    stateCv.wait(l, [this] { return !listenerInRun; });
}

void Ostrel::start() {
    {
        std::unique_lock<std::mutex> l(stateLock);
        if (listenerInRun) {
            if (!stopRequested.load() || isEngineThread()) {
                return;
            }
            // A listener stopped (or interrupted) earlier is still finishing.
            stateCv.wait(l, [this] { return !listenerInRun; });
        }
    }
    thread.join(KvThread::INFINITE_WAIT);

    verifyDocumentFolder(config.docPath);
    // A router that is missing would turn every unknown path into an error page at run time.
    FallbackScript::verifyAll(config, (config.getSiteDirectory() + "/vdir.txt").c_str());
    resumePhpScripts(); // an earlier stop interrupted them
    const rlim_t descriptors = raiseDescriptorLimit();
    connectionLimit =
        config.maxConnections > 0 ? config.maxConnections : connectionsFor(descriptors);
    KvIPAddress address(config.host, static_cast<KvULong>(config.port));
    {
        std::lock_guard<std::mutex> l(socketLock);
        serverSocket.init(address);
        serverSocket.setBacklog(config.listenBacklog > 0 ? config.listenBacklog : SOMAXCONN);
        serverSocket.create();
        // Accepted connections inherit these, which keeps calls per connection off the
        // listener's path.
        serverSocket.setSendBufSize(SOCKET_BUFFER_SIZE);
        serverSocket.setRecvBufSize(SOCKET_BUFFER_SIZE);
        serverSocket.setRecvTimeout(config.recvTimeoutMs);
        // A client that reads nothing must not hold a worker for ever.
        const timeval send{static_cast<time_t>(config.sendTimeoutMs / 1000),
                           static_cast<suseconds_t>(config.sendTimeoutMs % 1000 * 1000)};
        ::setsockopt(serverSocket.getHandle(), SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
        localPort = serverSocket.getPort();
    }
    stopRequested = false;
    {
        std::lock_guard<std::mutex> l(stateLock);
        listenerInRun = true;
    }
    try {
        if (!thread.start(this)) {
            throw KvThreadException("Cannot create new thread.", -1);
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> l(stateLock);
            listenerInRun = false;
        }
        stateCv.notify_all();
        closeServerSocket();
        throw;
    }
    try {
        thread.setPriority(KvThread::PRIORITY_HIGHEST);
    } catch (KvException&) {
        // The priority is a wish.
    }
    if (!config.openURL.isEmpty()) {
        KvDesktop::open(config.openURL);
    }
}

void Ostrel::stop(bool wait, KvULong timeoutMs) {
    {
        std::lock_guard<std::mutex> l(stateLock);
        if (!listenerInRun || !thread.isActive()) {
            return;
        }
    }
    stopRequested = true;
    notifyIdle();
    {
        std::lock_guard<std::mutex> l(socketLock);
        try {
            KvSocketUtils::ping(serverSocket);
        } catch (KvException&) {
            // ping shuts a listening socket it cannot reach down; nothing more to do.
        }
    }
    // On the engine's own threads (a callback) joining would wait for ourselves.
    if (!wait || isEngineThread()) {
        return;
    }
    if (!thread.join(timeoutMs)) {
        thread.kill();
    }
}

void Ostrel::onKill(KvThread&) {
    stopRequested = true;
    // The owner stopped waiting: the scripts the listener still waits for end now, not at the
    // workers' own deadline, while their clients can still be answered (503).
    interruptPhpScripts();
    for (OstrelWorker& worker : workers) {
        CGIRunner::terminate(worker.getChildGroup());
    }
    notifyIdle();
    std::lock_guard<std::mutex> l(socketLock);
    if (serverSocket.getHandle() != INVALID_SOCKET) {
        ::shutdown(serverSocket.getHandle(), SHUT_RDWR);
    }
}

void Ostrel::notifyIdle() {
    { std::lock_guard<std::mutex> l(idle.lock); }
    idle.cv.notify_all();
    if (idle.wakeHandle >= 0) {
        ::eventfd_write(idle.wakeHandle, 1);
    }
}

void Ostrel::closeServerSocket() {
    std::lock_guard<std::mutex> l(socketLock);
    serverSocket.close();
}

void Ostrel::run() {
    struct EndGuard {
        Ostrel& engine;
        ~EndGuard() {
            tlsEngine = nullptr;
            // Notified under the lock: the owner may destroy the engine once it sees the flag.
            std::lock_guard<std::mutex> l(engine.stateLock);
            engine.listenerInRun = false;
            engine.stateCv.notify_all();
        }
    } guard{*this};
    tlsEngine = this;

    try {
        listen();
    } catch (KvException& e) {
        if (control != nullptr) {
            control->onException(e);
        }
        // Never a blocking box on the listener thread.
        std::fprintf(stderr, "Information: %s\n", e.getMessage().c_str());
        try {
            closeServerSocket();
        } catch (KvException&) {
        }
        if (control != nullptr) {
            control->onStopped();
        }
    }
}

void Ostrel::listen() {
    if (control != nullptr) {
        control->onStarted();
        // The bound port: the one the system chose when port 0 was asked for.
        KvFormattedString text(OstrelControl::TEXT_CREATE_SERVER, config.host.c_str(),
                               static_cast<unsigned>(localPort.load()));
        control->log(text, OstrelControl::LOG_ENGINE);
        text.format(OstrelControl::TEXT_DOCUMENT_PATH, config.docPath.c_str());
        control->log(text, OstrelControl::LOG_ENGINE);
    }
    // The site tables, once for every worker: the mapping only reads them.
    std::shared_ptr<const RequestMapper> mapper;
    KvString siteError;
    try {
        SiteTables tables;
        tables.load(config.getSiteDirectory(), config.baseDirectory);
        mapper = std::make_shared<const RequestMapper>(tables);
    } catch (KvException& e) {
        // The workers still answer, with 500 and this text.
        siteError = e.getMessage();
        if (control != nullptr) {
            control->onException(e);
        }
    }
    for (OstrelWorker& w : workers) {
        w.configure(control, config);
        w.setSite(mapper, siteError);
        w.start();
    }

    int nextWorker = 0;
    // Consecutive failed accepts; the first of a run is reported, the pause grows with the run.
    int failures = 0;
    std::deque<HeadCollector::HeadPtr> ready;
    // Scoped: the collector takes the listening socket out of its epoll set before the socket
    // is closed below.
    {
        HeadCollector::Settings settings;
        settings.maxConnections = connectionLimit;
        settings.headTimeoutMs = config.headTimeoutMs;
        settings.bodyTimeoutMs = config.recvTimeoutMs;
        settings.maxBodyAhead = config.maxRequestBody;
        settings.sendTimeoutMs = config.sendTimeoutMs;
        settings.drainTimeMs = config.drainTimeMs;
        settings.log = control;
        HeadCollector collector(serverSocket.getHandle(), idle.wakeHandle, settings);
        std::vector<HeadCollector::ReplyPtr> served;
        const auto takeReplies = [&] {
            {
                std::lock_guard<std::mutex> l(idle.lock);
                served.swap(idle.replies);
            }
            for (HeadCollector::ReplyPtr& reply : served) {
                collector.addReply(std::move(reply));
            }
            served.clear();
        };
        // The loop answers what needs no worker itself, on the same settings as the workers.
        OstrelConfig loopConfig = config;
        loopConfig.docPath.replace('\\', '/');
        const ServeSite site{loopConfig, control, mapper.get(), siteError, nullptr};
        // Heads the last wait finished, from `first` on: answered here, or left for a worker.
        const auto answerFresh = [&](size_t first) {
            size_t kept = first;
            for (size_t i = first; i < ready.size(); i++) {
                if (!answerInLoop(ready[i], collector, site)) {
                    if (kept != i) {
                        ready[kept] = std::move(ready[i]);
                    }
                    kept++;
                }
            }
            ready.resize(kept);
        };
        for (;;) {
            takeReplies();
            // Finished heads go to idle workers in order of arrival.
            while (!ready.empty() && handOver(ready.front(), nextWorker)) {
                ready.pop_front();
            }
            if (stopRequested.load()) {
                break;
            }
            int timeout = -1;
            if (!ready.empty()) {
                // Every worker is busy: the next one to become idle wakes the listener. Announce
                // the wish first, then look once more, so that no wake-up falls in between.
                idle.wanted.store(true);
                if (anyWorkerAvailable()) {
                    continue;
                }
                timeout = static_cast<int>(IDLE_WAIT.count());
            }
            const size_t known = ready.size();
            const HeadCollector::Status status = collector.wait(timeout, ready);
            answerFresh(known);
            if (stopRequested.load()) {
                break;
            }
            if (status == HeadCollector::Status::CLOSED) {
                break; // the listening socket was shut down or closed
            }
            if (status == HeadCollector::Status::ACCEPT_FAILED) {
                // Out of descriptors or buffers: the connection stays queued and the server goes
                // on; one bad moment must not stop it.
                if (failures++ == 0 && control != nullptr) {
                    KvSocketException e("Cannot accept socket.", -1,
                                        static_cast<KvULong>(collector.getAcceptError()));
                    control->onException(e);
                }
                collector.watchListener(false);
                const auto pause = ACCEPT_BACKOFF * (failures < 10 ? failures : 10);
                std::unique_lock<std::mutex> l(idle.lock);
                idle.cv.wait_for(l, pause, [this] { return stopRequested.load(); });
                collector.watchListener(true);
                continue;
            }
            failures = 0;
        }
        // Answers the workers finish while they stop, and those under way, get a short while
        // to leave.
        collector.stopAccepting();
        ready.clear();
        stopWorkers();
        const auto deadline = std::chrono::steady_clock::now() + STOP_SEND_TIME;
        for (;;) {
            takeReplies();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (collector.getReplyCount() == 0 || left.count() <= 0) {
                break;
            }
            collector.wait(static_cast<int>(left.count()), ready);
        }
        // What a worker handed back too late goes with this run, not into the next one.
        std::lock_guard<std::mutex> l(idle.lock);
        idle.replies.clear();
    }
    closeServerSocket();
    if (control != nullptr) {
        control->onStopped();
    }
}

bool Ostrel::answerInLoop(HeadCollector::HeadPtr& head, HeadCollector& collector,
                          const ServeSite& site) {
    bool unreadInput = false;
    auto reply = std::make_unique<HeadCollector::Reply>();
    {
        HTTPResponse response(control, &head->connection);
        response.setOutputQueued();
        std::unique_ptr<PreparedRequest> prepared;
        try {
            prepared = serveInLoop(site, *head, response, unreadInput);
        } catch (KvException&) {
            // serveInLoop answers every failure itself; what still escapes ends the answer.
        } catch (std::exception&) {
        }
        if (prepared != nullptr) {
            head->prepared = std::move(prepared);
            return false;
        }
        reply->output = response.takeOutput();
    }
    reply->unreadInput = unreadInput;
    reply->connection.init(head->connection);
    head->connection.release();
    head.reset();
    collector.addReply(std::move(reply));
    return true;
}

bool Ostrel::anyWorkerAvailable() const {
    for (const OstrelWorker& w : workers) {
        if (w.isAvailable()) {
            return true;
        }
    }
    return false;
}

bool Ostrel::handOver(HeadCollector::HeadPtr& head, int& nextWorker) {
    for (int looks = 0; looks < WORKER_COUNT; looks++) {
        OstrelWorker& w = workers[nextWorker];
        nextWorker = (nextWorker + 1) % WORKER_COUNT;
        if (w.assignConnection(head)) {
            return true;
        }
    }
    return false;
}

void Ostrel::stopWorkers() {
    for (OstrelWorker& w : workers) {
        if (w.isRunning()) {
            w.requestStop();
        }
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(config.workerStopTimeoutMs);
    for (OstrelWorker& w : workers) {
        if (!w.waitEnded(deadline)) {
            w.thread.kill();
        }
        w.busy = false;
    }
}
