#ifndef HTTP_HTTPLOG_H
#define HTTP_HTTPLOG_H

// Where the protocol layer and the gateways report: one log line with its level. Called on
// several workers at once, so implementations must be thread-safe. Never owned by the request
// or the response that report through it.
class HTTPLog {
public:
    // Levels of log().
    static constexpr int LOG_ERROR = -1;   // errors
    static constexpr int LOG_ENGINE = 0;   // engine life cycle
    static constexpr int LOG_FRONTEND = 1; // front-end messages
    static constexpr int LOG_REQUEST = 2;  // one notice per request step
    static constexpr int LOG_HEADERS = 3;  // complete header blocks

    // The texts of the request steps, by level.
    static constexpr const char* TEXT_CLIENT_CONNECTED = "Client connected: %s";         // 2
    static constexpr const char* TEXT_SEND_FILE = "Send file: %s, Size=%u, MimeType=%s"; // 2
    static constexpr const char* TEXT_CANNOT_SEND_FILE = "Cannot send file: %s, %s";     // -1
    // -1: an error page that could not be sent because the response had already begun.
    static constexpr const char* TEXT_LATE_ERROR =
        "Cannot send error %u %s, the response has already begun: %s";

    virtual void log(const char* text, int level) = 0;
    // Whether log() would keep a text of this level: texts built for one cost time on every
    // request, so they are built only when wanted. Errors are always wanted.
    virtual bool isLogged(int level) const {
        (void)level;
        return true;
    }

protected:
    HTTPLog() = default;
    HTTPLog(const HTTPLog&) = default;
    HTTPLog& operator=(const HTTPLog&) = default;
    ~HTTPLog() = default;
};

#endif
