#include "server/OstrelWorker.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <exception>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gateways/CGIRunner.h"
#include "gateways/PhpBridge.h"
#include "http/HTTPResponse.h"
#include "http/HTTPStatus.h"
#include "server/OstrelControl.h"
#include "server/ServeRequest.h"

namespace {

// The worker whose run() the current thread executes.
thread_local OstrelWorker* tlsWorker = nullptr;

constexpr std::chrono::milliseconds RESTART_WAIT{2000};

} // namespace

OstrelWorker::OstrelWorker()
    : stopRequested(false), busy(false), wakeUp(0), control(nullptr), accepting(false), served(0),
      childGroup(0), unreadInput(false), configVersion(1), seenVersion(0), inRun(false),
      liveHandle(INVALID_SOCKET), activeControl(nullptr), idleSignal(nullptr), owner(nullptr) {}

OstrelWorker::~OstrelWorker() {
    if (tlsWorker != this) {
        stop(true, 2000);
        waitEnded();
        thread.join(KvThread::INFINITE_WAIT);
    }
    connection.close();
}

const Ostrel* OstrelWorker::currentOwner() {
    return tlsWorker != nullptr ? tlsWorker->owner : nullptr;
}

void OstrelWorker::configure(OstrelControl* control, const OstrelConfig& config) {
    std::lock_guard<std::mutex> guard(stateLock);
    this->config = config;
    this->control = control;
    configVersion++;
}

void OstrelWorker::setSite(std::shared_ptr<const RequestMapper> mapper, const KvString& error) {
    std::lock_guard<std::mutex> guard(stateLock);
    this->mapper = std::move(mapper);
    siteError = error;
    configVersion++;
}

void OstrelWorker::start() {
    {
        std::unique_lock<std::mutex> l(stateLock);
        if (inRun) {
            if (!stopRequested.load()) {
                return;
            }
            // A thread of an earlier start is still on its way out.
            if (!stateCv.wait_for(l, RESTART_WAIT, [this] { return !inRun; })) {
                return;
            }
        }
        stopRequested = false;
        busy = false;
        accepting = false;
        // Counts left by an earlier stop must not wake the new thread.
        wakeUp.create(0);
        inRun = true;
    }
    // run() has returned; let the thread finish its own bookkeeping before a new start.
    thread.join(static_cast<KvULong>(RESTART_WAIT.count()));
    try {
        if (!thread.start(this)) {
            markEnded();
            return;
        }
    } catch (...) {
        markEnded();
        throw;
    }
    try {
        thread.setPriority(KvThread::PRIORITY_HIGHEST);
    } catch (KvException&) {
        // The priority is a wish; the worker serves at any priority.
    }
    std::lock_guard<std::mutex> l(stateLock);
    if (inRun && !stopRequested.load()) {
        accepting = true;
    }
}

bool OstrelWorker::assignConnection(HeadCollector::HeadPtr& collected) {
    if (!isAvailable()) {
        return false;
    }
    connection = collected->connection;
    collected->connection.release();
    head = std::move(collected);
    busy = true;
    wakeUp.signal();
    return true;
}

void OstrelWorker::requestStop() {
    accepting = false;
    stopRequested = true;
    wakeUp.signal();
}

bool OstrelWorker::isRunning() const {
    std::lock_guard<std::mutex> l(stateLock);
    return inRun;
}

bool OstrelWorker::waitEnded(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> l(stateLock);
    return stateCv.wait_until(l, deadline, [this] { return !inRun; });
}

void OstrelWorker::waitEnded() {
    std::unique_lock<std::mutex> l(stateLock);
    stateCv.wait(l, [this] { return !inRun; });
}

void OstrelWorker::stop(bool wait, KvULong timeoutMs) {
    if (!isRunning()) {
        busy = false;
        return;
    }
    requestStop();
    if (!wait || tlsWorker == this) {
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!waitEnded(deadline)) {
        thread.kill();
    }
    // An interrupted thread serves nothing any more; a busy flag left set would keep the worker
    // from ever taking a connection again.
    busy = false;
}

void OstrelWorker::onKill(KvThread&) {
    accepting = false;
    stopRequested = true;
    CGIRunner::terminate(childGroup);
    interruptPhpScripts();
    {
        std::lock_guard<std::mutex> l(liveLock);
        if (liveHandle != INVALID_SOCKET) {
            ::shutdown(liveHandle, SHUT_RDWR);
        }
    }
    wakeUp.signal();
}

void OstrelWorker::markEnded() {
    // Notified under the lock: a waiter may destroy this object as soon as it sees the flag,
    // and an interrupted thread cannot be joined.
    std::lock_guard<std::mutex> l(stateLock);
    inRun = false;
    accepting = false;
    stateCv.notify_all();
}

void OstrelWorker::run() {
    struct EndGuard {
        OstrelWorker& worker;
        ~EndGuard() {
            // A connection handed over while the stop came in is closed, never leaked.
            worker.connection.close();
            worker.markEnded();
            tlsWorker = nullptr;
        }
    } guard{*this};
    tlsWorker = this;

    while (!stopRequested.load()) {
        wakeUp.wait(-1);
        if (stopRequested.load()) {
            break;
        }
        if (connection.getHandle() == INVALID_SOCKET) {
            continue;
        }
        HeadCollector::ReplyPtr reply = serveConnection();
        if (idleSignal != nullptr) {
            {
                std::lock_guard<std::mutex> l(idleSignal->lock);
                idleSignal->replies.push_back(std::move(reply));
                busy = false;
            }
            idleSignal->cv.notify_one();
            // The loop takes the reply at once, whether or not it waits for a worker.
            if (idleSignal->wakeHandle >= 0) {
                ::eventfd_write(idleSignal->wakeHandle, 1);
            }
        } else {
            // Without a loop (a worker of its own): the answer goes out here, waiting.
            try {
                if (reply->output != nullptr) {
                    reply->output->flush();
                }
            } catch (KvException&) {
            }
            busy = false;
        }
    }
}

HeadCollector::ReplyPtr OstrelWorker::serveConnection() {
    if (seenVersion != configVersion.load()) {
        std::lock_guard<std::mutex> l(stateLock);
        activeConfig = config;
        activeConfig.docPath.replace('\\', '/');
        activeControl = control.load();
        activeMapper = mapper;
        activeSiteError = siteError;
        seenVersion = configVersion.load();
    }
    {
        std::lock_guard<std::mutex> l(liveLock);
        liveHandle = connection.getHandle();
    }
    unreadInput = false;
    HeadCollector::ReplyPtr reply = std::make_unique<HeadCollector::Reply>();
    {
        // The loop parsed and mapped the request; the head lives until the answer is written.
        HeadCollector::HeadPtr collected = std::move(head);
        // Nothing the answer writes waits on the client: the loop sends what it cannot take.
        HTTPResponse response(activeControl, &connection);
        response.setOutputQueued();
        const ServeSite site{activeConfig, activeControl, activeMapper.get(), activeSiteError,
                             &childGroup};
        try {
            if (collected != nullptr && collected->prepared != nullptr) {
                serveScript(site, connection, *collected, response, unreadInput);
            } else {
                unreadInput = true;
                response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR,
                                   "The request was handed over unprepared.", true);
            }
        } catch (KvException&) {
            // serveScript answers every failure itself; what still escapes ends the answer.
        } catch (std::exception&) {
        }
        reply->output = response.takeOutput();
    }
    {
        std::lock_guard<std::mutex> l(liveLock);
        liveHandle = INVALID_SOCKET;
    }
    reply->unreadInput = unreadInput;
    reply->connection.init(connection);
    connection.release();
    served++;
    return reply;
}
