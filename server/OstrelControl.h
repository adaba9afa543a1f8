#ifndef SERVER_OSTRELCONTROL_H
#define SERVER_OSTRELCONTROL_H

#include "http/HTTPLog.h"
#include "kvbase/core/KvException.h"

// What the engine reports to its owner, and the owner's own commands. Every operation the engine
// calls (onStarted, onStopped, onException, log, onScriptDone) may run on the listener and on
// several workers at once: implementations must be thread-safe. The engine never deletes its
// control, hence no public destructor.
class OstrelControl : public HTTPLog {
public:
    // Levels of log() and the request texts come from HTTPLog.

    // Codes of onCommand().
    static constexpr int COMMAND_START = 1;
    static constexpr int COMMAND_STOP = 2;
    static constexpr int COMMAND_RESTART = 3;

    // The engine's log texts, by level.
    static constexpr const char* TEXT_CREATE_SERVER = "Create HTTP server: Host=%s, Port=%u"; // 0
    static constexpr const char* TEXT_DOCUMENT_PATH = "Document path: %s";                    // 0
    static constexpr const char* TEXT_FILE_NOT_FOUND = "File not found: %s, MimeType=%s";     // 2
    static constexpr const char* TEXT_EXECUTE_PHP = "Execute PHP script: %s";                 // 2
    static constexpr const char* TEXT_EXECUTE_CGI = "Execute CGI script: %s";                 // 2

    // Front end's own commands; the engine never calls these.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void restart() = 0;
    // From the listener thread: its first and its last act.
    virtual void onStarted() = 0;
    virtual void onStopped() = 0;
    virtual void onException(const KvException& e) = 0;
    void log(const char* text, int level) override = 0;
    // Front-end command: COMMAND_START, COMMAND_STOP or COMMAND_RESTART.
    virtual void onCommand(int code) = 0;
    // From a worker after each request answered by a CGI program or by PHP.
    virtual void onScriptDone() = 0;

protected:
    OstrelControl() = default;
    OstrelControl(const OstrelControl&) = default;
    OstrelControl& operator=(const OstrelControl&) = default;
    ~OstrelControl() = default;
};

#endif
