#include "gateways/PhpBridge.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

#include "gateways/HeaderVariable.h"
#include "gateways/PhpCrashGuard.h"
#include "gateways/PhpWatchdog.h"
#include "kvbase/core/KvException.h"
#include "kvbase/net/KvMutex.h"
#include "kvbase/net/KvMutexLocker.h"
#include "http/HTTPLog.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPStatus.h"
#include "http/OstrelProduct.h"
#include "http/RequestTarget.h"

extern "C" {
#include "php.h"
#include "php_ini.h"
#include "php_main.h"
#include "php_variables.h"
#include "SAPI.h"
#include "zend_stream.h"
}

namespace {

constexpr const char* kPrettyName = OstrelProduct::NAME;
// php.ini directive of the watchdog's wall-clock limit in seconds (0: none).
constexpr const char* kTimeLimitDirective = "ostrel.time_limit";
constexpr long kDefaultTimeLimit = 300;
// The answer of a script that a stop ended before it sent anything.
constexpr const char* kTextStopping = "The server is stopping; the script was ended.";
// Largest piece handed to the response writer at once (its lengths are 32 bits).
constexpr size_t kMaxPiece = 1u << 30;
// PHP hands its output over in pieces of its output buffer (4 KB with the shipped php.ini); they
// are gathered up to this size (or a flush()) and leave in one send, which costs less than a
// send per piece.
constexpr size_t kOutputBatch = 64 * 1024;

std::mutex startMutex;
int startCount = 0;
std::string iniPath;
#ifndef ZTS
// Debian's libphp keeps all request state in process globals: one script at a time.
KvMutex phpLock;
// The working directory the server had when PHP started, held open for every script's end.
int startDirectory = -1;
#endif

// Per worker thread, for the request it runs now.
thread_local bool tClientGone = false;    // a write failed: nothing more goes to the client
thread_local bool tHeaderPending = false; // PHP's header block waits for the first body bytes
thread_local std::string tBatch;          // output not handed to the response yet
thread_local bool tCutByStop = false;     // a stopping server ended the script

// What one script run works on; PHP's server context while the script runs.
struct PhpExchange {
    HTTPRequest* request;
    const RequestTarget* target;
    HTTPResponse* response;
};

PhpExchange* currentExchange() {
    return static_cast<PhpExchange*>(SG(server_context));
}

// Writes body bytes; false when the client has gone.
bool writeBody(HTTPResponse* response, const char* data, size_t length) {
    if (tClientGone) {
        return false;
    }
    try {
        while (length > 0) {
            size_t piece = std::min(length, kMaxPiece);
            response->write(data, static_cast<KvULong>(piece));
            data += piece;
            length -= piece;
        }
        tHeaderPending = false;
        return true;
    } catch (const KvException&) {
        tClientGone = true;
        return false;
    }
}

// Hands the gathered output to the response; false when the client has gone.
bool flushBatch(HTTPResponse* response) {
    if (tBatch.empty()) {
        return !tClientGone;
    }
    bool sent = writeBody(response, tBatch.data(), tBatch.size());
    tBatch.clear();
    return sent;
}

size_t onWrite(const char* text, size_t length) {
    PhpExchange* x = currentExchange();
    if (x == nullptr) {
        return length;
    }
    bool sent;
    if (tBatch.empty() && length >= kOutputBatch) {
        sent = writeBody(x->response, text, length);
    } else {
        tBatch.append(text, length);
        sent = tBatch.size() < kOutputBatch ? !tClientGone : flushBatch(x->response);
    }
    if (sent) {
        return length;
    }
    // No C++ object is alive here: PHP may leave this frame by a bailout.
    php_handle_aborted_connection();
    return 0;
}

void onFlush(void* context) {
    auto* x = static_cast<PhpExchange*>(context);
    if (x != nullptr && !flushBatch(x->response)) {
        php_handle_aborted_connection();
    }
}

int onHeader(sapi_header_struct*, sapi_header_op_enum, sapi_headers_struct*) {
    PhpExchange* x = currentExchange();
    if (x != nullptr) {
        x->response->setHeaderOnFirstWrite(true);
    }
    // PHP keeps the list (replacing and removing as the script asks); it is sent as it stands
    // when the header block leaves.
    return SAPI_HEADER_ADD;
}

// The header block is completed here and leaves together with the first body bytes (or at the
// end of the request), so that header and body go out in one send.
int onSendHeaders(sapi_headers_struct* headers) {
    PhpExchange* x = currentExchange();
    if (x == nullptr) {
        return SAPI_HEADER_SENT_SUCCESSFULLY;
    }
    if (tClientGone) {
        return SAPI_HEADER_SEND_FAILED;
    }
    HTTPResponse* response = x->response;
    try {
        response->clearHeaders();
        zend_llist_position position;
        for (auto* header = static_cast<sapi_header_struct*>(
                 zend_llist_get_first_ex(&headers->headers, &position));
             header != nullptr; header = static_cast<sapi_header_struct*>(
                                    zend_llist_get_next_ex(&headers->headers, &position))) {
            response->addHeaderLine(header->header);
        }
        int code = headers->http_response_code;
        response->setStatus(code > 0 ? static_cast<unsigned>(code) : 200u);
        response->setHeaderOnFirstWrite(true);
        tHeaderPending = true;
        return SAPI_HEADER_SENT_SUCCESSFULLY;
    } catch (const KvException&) {
        return SAPI_HEADER_SEND_FAILED;
    }
}

size_t onReadPost(char* buffer, size_t count) {
    PhpExchange* x = currentExchange();
    if (x == nullptr) {
        return 0;
    }
    HTTPRequest* request = x->request;
    uint64_t already = SG(read_post_bytes) > 0 ? static_cast<uint64_t>(SG(read_post_bytes)) : 0;
    if (already >= request->contentLength) {
        return 0;
    }
    count = static_cast<size_t>(std::min<uint64_t>(count, request->contentLength - already));
    size_t received = 0;
    try {
        while (received < count) {
            size_t want = std::min(count - received, kMaxPiece);
            int got = request->readBody(buffer + received, static_cast<KvULong>(want));
            if (got <= 0) {
                break;
            }
            received += static_cast<size_t>(got);
        }
    } catch (const KvException&) {
        return 0;
    }
    return received;
}

char* onReadCookies() {
    PhpExchange* x = currentExchange();
    return const_cast<char*>(x != nullptr ? x->request->getHeader("COOKIE") : "");
}

// A header field under the variable name `variable`, only when the client sent it.
void registerField(const HTTPRequest& r, const char* variable, const char* field, zval* vars) {
    const HTTPRequest::Field* f = r.findField(field);
    if (f != nullptr) {
        php_register_variable_safe(variable, f->value.c_str(), f->value.length(), vars);
    }
}

// Fields registered among the fixed variables above, not again in the tail.
constexpr const char* FIXED_FIELDS[] = {"Host",            "User-Agent",     "Accept",
                                        "Accept-Encoding", "Accept-Language", "Accept-Charset",
                                        "Keep-Alive",      "Connection",     "Referer"};

void onRegisterVariables(zval* vars) {
    PhpExchange* x = currentExchange();
    if (x == nullptr) {
        return;
    }
    const HTTPRequest& r = *x->request;
    const RequestTarget& t = *x->target;
    KvString self = t.scriptName;
    self += t.pathInfo;
    php_register_variable("PHP_SELF", self, vars);
    php_register_variable("SCRIPT_NAME", t.scriptName, vars);
    php_register_variable("SCRIPT_FILENAME", t.scriptFilename, vars);
    php_register_variable("SERVER_ADDR", r.localIp, vars);
    php_register_variable("SERVER_PORT", r.localPort, vars);
    php_register_variable("SERVER_NAME", r.localHostname, vars);
    php_register_variable("SERVER_PROTOCOL", r.protocol, vars);
    php_register_variable("SERVER_SOFTWARE", kPrettyName, vars);
    php_register_variable("QUERY_STRING", r.query, vars);
    php_register_variable("REQUEST_URI", r.uri, vars);
    php_register_variable("REQUEST_METHOD", r.method, vars);
    php_register_variable("REMOTE_ADDR", r.remoteIp, vars);
    php_register_variable("REMOTE_PORT", r.remotePort, vars);
    php_register_variable("DOCUMENT_ROOT", t.documentRoot, vars);
    // Applications tell a missing header from an empty one (isset): what was not sent is not
    // registered.
    registerField(r, "HTTP_HOST", "Host", vars);
    registerField(r, "HTTP_USER_AGENT", "User-Agent", vars);
    registerField(r, "HTTP_ACCEPT", "Accept", vars);
    registerField(r, "HTTP_ACCEPT_ENCODING", "Accept-Encoding", vars);
    registerField(r, "HTTP_ACCEPT_LANGUAGE", "Accept-Language", vars);
    registerField(r, "HTTP_ACCEPT_CHARSET", "Accept-Charset", vars);
    registerField(r, "HTTP_KEEP_ALIVE", "Keep-Alive", vars);
    registerField(r, "HTTP_CONNECTION", "Connection", vars);
    registerField(r, "HTTP_REFERER", "Referer", vars);
    // The length of the body the script reads: also for a chunked body collected before.
    if (r.headers.get("CONTENT-LENGTH") != nullptr) {
        php_register_variable("CONTENT_LENGTH", r.getHeader("CONTENT-LENGTH"), vars);
    }
    registerField(r, "RANGE", "Range", vars);
    php_register_variable("PATH_INFO", t.pathInfo, vars);

    registerField(r, "CONTENT_TYPE", "Content-Type", vars);
    // PHP adds PHP_AUTH_USER and PHP_AUTH_PW (or PHP_AUTH_DIGEST) itself, the scheme is ours.
    if (SG(request_info).auth_digest != nullptr) {
        php_register_variable("AUTH_TYPE", "Digest", vars);
    } else if (SG(request_info).auth_user != nullptr) {
        php_register_variable("AUTH_TYPE", "Basic", vars);
    }
    KvString variable;
    for (const HTTPRequest::Field& field : r.fields) {
        if (!HeaderVariable::isAmong(field.name, FIXED_FIELDS) &&
            HeaderVariable::nameOf(field.name, variable)) {
            php_register_variable_safe(variable, field.value.c_str(), field.value.length(), vars);
        }
    }
}

// PHP resets the protocol number while starting a request; with it a redirect after a POST of
// HTTP/1.1 becomes 303 as PHP intends.
int onActivate() {
    PhpExchange* x = currentExchange();
    if (x != nullptr) {
        SG(request_info).proto_num = x->request->protocol.equals("HTTP/1.0") ? 1000 : 1001;
    }
    return SUCCESS;
}

void onLogMessage(const char*, int) {}

void onTerminateProcess() {}

// The request's header fields as sent, name => value (repeats joined), for applications written
// for servers that offer it.
ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfoGetAllHeaders, 0, 0, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

PHP_FUNCTION(getallheaders) {
    ZEND_PARSE_PARAMETERS_NONE();
    array_init(return_value);
    PhpExchange* x = currentExchange();
    if (x == nullptr) {
        return;
    }
    for (const HTTPRequest::Field& field : x->request->fields) {
        add_assoc_stringl_ex(return_value, field.name.c_str(), field.name.length(),
                             field.value.c_str(), field.value.length());
    }
}

const zend_function_entry ostrelFunctions[] = {
    PHP_FE(getallheaders, arginfoGetAllHeaders)
    PHP_FALIAS(apache_request_headers, getallheaders, arginfoGetAllHeaders)
    PHP_FE_END
};

constexpr const char* kSapiName = "Ostrel";
// PHP's opcode cache starts only under the server API names it knows (its list has no name for
// an embedding server) and reads the name once, while the zend extensions start. For that span
// alone PHP sees the name of the server module that, like this one, keeps PHP inside a
// long-running server process; PHP_SAPI is already set and the name is back before the first
// request, so php_sapi_name(), PHP_SAPI and php-Ostrel.ini keep this server's own name.
constexpr const char* kCacheStartName = "apache2handler";

// Runs among the modules' start-ups, before the zend extensions start.
zend_result onModuleStartup(int, int) {
    sapi_module.name = const_cast<char*>(kCacheStartName);
    return SUCCESS;
}

zend_module_entry ostrelModuleEntry = {
    STANDARD_MODULE_HEADER,
    kSapiName,
    ostrelFunctions,
    onModuleStartup,           // module start-up
    nullptr,                   // module shut-down
    nullptr,                   // request start-up
    nullptr,                   // request shut-down
    [](zend_module_entry*) {}, // adds nothing to PHP's information page
    PHP_VERSION,
    STANDARD_MODULE_PROPERTIES,
};

int onStartup(sapi_module_struct* module) {
    zend_result result = php_module_startup(module, &ostrelModuleEntry);
    module->name = const_cast<char*>(kSapiName);
    return result == SUCCESS ? 0 : -1;
}

// Hooks not set here stay null.
sapi_module_struct makeModule() {
    sapi_module_struct module{};
    module.name = const_cast<char*>(kSapiName);
    module.pretty_name = const_cast<char*>(kPrettyName);
    module.startup = onStartup;
    module.shutdown = php_module_shutdown_wrapper;
    module.activate = onActivate;
    module.ub_write = onWrite;
    module.flush = onFlush;
    module.sapi_error = zend_error;
    module.header_handler = onHeader;
    module.send_headers = onSendHeaders;
    module.read_post = onReadPost;
    module.read_cookies = onReadCookies;
    module.register_server_variables = onRegisterVariables;
    module.log_message = onLogMessage;
    module.terminate_process = onTerminateProcess;
    return module; // php_ini_path_override: set by startupPhp
}

sapi_module_struct ostrelModule = makeModule();

// Logs the failure and answers 500 with the text when nothing has gone to the client yet,
// else appends the text to the output.
void reportPhpFailure(PhpExchange& x, const char* message) {
    HTTPResponse* response = x.response;
    flushBatch(response);
    try {
        if (response->getLog() != nullptr) {
            response->getLog()->log(message, HTTPLog::LOG_ERROR);
        }
    } catch (const KvException&) {
    }
    if (!response->isHeaderSent()) {
        // PHP's own header lines described a page that will not come.
        response->clearHeaders();
        response->addHeader("Content-Type", "text/plain");
        response->setHeaderOnFirstWrite(true);
        response->setStatus(HTTPStatus::INTERNAL_SERVER_ERROR);
        SG(headers_sent) = 1;
        tHeaderPending = false;
    }
    writeBody(response, message, strlen(message));
}

void reportCrash(PhpExchange& x) {
    const PhpCrashGuard::Fault& fault = PhpCrashGuard::getFault();
    if (fault.stackOverflow) {
        CG(unclean_shutdown) = 1;
    }
    KvString message = PhpCrashGuard::describe(fault);
    reportPhpFailure(x, message);
}

void fillRequestInfo(PhpExchange& x) {
    HTTPRequest& request = *x.request;
    SG(request_info).request_method = request.method;
    SG(request_info).query_string = const_cast<char*>(request.query.c_str());
    SG(request_info).path_translated = const_cast<char*>(x.target->scriptFilename.c_str());
    SG(request_info).request_uri = const_cast<char*>(request.uri.c_str());
    SG(request_info).content_type = request.contentType;
    SG(request_info).content_length = request.contentLength;
    SG(request_info).auth_user = nullptr;
    SG(request_info).auth_password = nullptr;
    SG(request_info).auth_digest = nullptr;
    // PHP_AUTH_USER, PHP_AUTH_PW, AUTH_TYPE, PHP_AUTH_DIGEST; PHP frees them with the request.
    const HTTPRequest::Field* authorization = request.findField("Authorization");
    if (authorization != nullptr) {
        php_handle_auth_data(authorization->value.c_str());
    }
    SG(sapi_headers).http_response_code = 200;
    SG(server_context) = &x;
    // PHP runs the script in its own directory (relative includes, files beside the script);
    // the server resolves none of its own paths against the working directory, and takes it
    // back after the script.
}

// Shuts the request down under a guard of its own that swallows any crash.
void shutdownRequest(zend_file_handle* handle, volatile bool* handleOpen) {
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) == 0) {
        PhpCrashGuard::arm(&guard);
        if (*handleOpen) {
            *handleOpen = false;
            zend_destroy_file_handle(handle);
        }
        php_request_shutdown(nullptr);
    }
    PhpCrashGuard::disarm();
}

// The part that PHP's bailouts and the crash guard jump across: it owns no C++ object with a
// destructor, and the caller's lock and watch stay in force until it returns.
__attribute__((noinline)) void runRequest(PhpExchange& x) {
    JMP_BUF* volatile originalBailout = EG(bailout);
    JMP_BUF bailout;
    zend_file_handle handle{};
    volatile bool handleOpen = false;

    EG(bailout) = &bailout;
    if (SETJMP(bailout) == 0) {
        sigjmp_buf guard;
        if (sigsetjmp(guard, 0) == 0) {
            PhpCrashGuard::arm(&guard);
            fillRequestInfo(x);
            if (php_request_startup() == SUCCESS) {
                // Start-up clears the interrupt flags: a stop that came first must still end
                // this script at once.
                if (PhpWatchdog::isInterrupting()) {
                    tCutByStop = true;
                    zend_atomic_bool_store(&EG(timed_out), true);
                    zend_atomic_bool_store(&EG(vm_interrupt), true);
                }
                zend_stream_init_filename(&handle, SG(request_info).path_translated);
                handleOpen = true;
                php_execute_script(&handle);
                handleOpen = false;
                zend_destroy_file_handle(&handle);
            }
            PhpCrashGuard::disarm();
        } else {
            // The frames between here and the fault are gone; PHP must not jump into them.
            EG(bailout) = &bailout;
            reportCrash(x);
        }
        shutdownRequest(&handle, &handleOpen);
    } else {
        PhpCrashGuard::disarm();
        JMP_BUF fresh;
        EG(bailout) = &fresh;
        if (SETJMP(fresh) == 0) {
            shutdownRequest(&handle, &handleOpen);
        }
    }
    EG(bailout) = originalBailout;
    SG(server_context) = nullptr;
}

// What PHP left unsent: its pending header block, or, when nothing at all went out, a 500 page.
void finishResponse(PhpExchange& x) {
    HTTPResponse* response = x.response;
    flushBatch(response);
    if (tClientGone || response->isHeaderSent()) {
        return;
    }
    try {
        if (tHeaderPending) {
            response->sendHeader();
        } else {
            response->sendError(HTTPStatus::INTERNAL_SERVER_ERROR, "PHP could not run the script",
                                true);
        }
    } catch (const KvException&) {
    }
}

// A script a stopping server ended: when nothing of it has left yet, 503 tells the client why
// instead of PHP's time-limit text; once the answer has begun, it ends as PHP left it.
void answerStopped(PhpExchange& x) {
    HTTPResponse* response = x.response;
    if (tClientGone || response->isHeaderSent()) {
        finishResponse(x);
        return;
    }
    tBatch.clear();
    tHeaderPending = false;
    try {
        response->sendError(lookupStatus(503), kTextStopping, true);
    } catch (const KvException&) {
    }
}

// Gives a directive a new start-up value, as if php.ini had said it: kept for every request.
void setStartupValue(const char* name, const std::string& value) {
    auto* entry = static_cast<zend_ini_entry*>(
        zend_hash_str_find_ptr(EG(ini_directives), name, strlen(name)));
    if (entry == nullptr) {
        return;
    }
    zend_string* text = zend_string_init(value.data(), value.size(), 1);
    if (entry->on_modify != nullptr &&
        entry->on_modify(entry, text, entry->mh_arg1, entry->mh_arg2, entry->mh_arg3,
                         ZEND_INI_STAGE_STARTUP) != SUCCESS) {
        zend_string_release(text);
        return;
    }
    if (entry->value != nullptr) {
        zend_string_release(entry->value);
    }
    entry->value = text;
}

// The zone this machine runs in: TZ, else the zone /etc/localtime links to, else
// /etc/timezone; "" when none is named.
std::string systemTimeZone() {
    const char* tz = getenv("TZ");
    if (tz != nullptr && *tz != '\0') {
        return tz[0] == ':' ? tz + 1 : tz;
    }
    char link[512];
    ssize_t n = readlink("/etc/localtime", link, sizeof link - 1);
    if (n > 0) {
        link[n] = '\0';
        const char* zone = strstr(link, "zoneinfo/");
        if (zone != nullptr) {
            return zone + strlen("zoneinfo/");
        }
    }
    std::string zone;
    FILE* file = fopen("/etc/timezone", "re");
    if (file != nullptr) {
        char line[256];
        if (fgets(line, sizeof line, file) != nullptr) {
            zone = line;
            zone.erase(zone.find_last_not_of(" \t\r\n") + 1);
        }
        fclose(file);
    }
    return zone;
}

// Settings php.ini leaves to the server: scripts run in their own directories, so a relative
// error log is taken below the server's directory now, once; and without a date.timezone PHP
// would use UTC, where every other program here uses the system's zone.
void settleStartupSettings() {
    const char* errorLog = zend_ini_string("error_log", strlen("error_log"), 0);
    if (errorLog != nullptr && *errorLog != '\0' && *errorLog != '/' &&
        strcmp(errorLog, "syslog") != 0) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr) {
            setStartupValue("error_log", std::string(cwd) + "/" + errorLog);
        }
    }
    const char* zone =
        zend_ini_string("date.timezone", strlen("date.timezone"), 0);
    if (zone == nullptr || *zone == '\0') {
        const std::string system = systemTimeZone();
        if (!system.empty()) {
            setStartupValue("date.timezone", system);
        }
    }
}

#ifdef ZTS
// PHP's resources of a worker thread live as long as the thread.
struct ThreadResources {
    bool created = false;
    ~ThreadResources() {
        if (created) {
            ts_free_thread();
        }
    }
};
thread_local ThreadResources tResources;
#endif

} // namespace

void startupPhp() {
    startupPhp("cfg");
}

void startupPhp(const char* iniDirectory) {
    std::lock_guard<std::mutex> lock(startMutex);
    if (startCount++ > 0) {
        return;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer runtimes refuse PHP's way of loading extensions (dlopen with RTLD_DEEPBIND)
    // and end the process: skip the scan directory that loads them.
    setenv("PHP_INI_SCAN_DIR", "", 1);
#endif
#ifdef ZTS
    tsrm_startup(16, 1, 0, nullptr);
    (void)ts_resource(0);
#endif
    iniPath = iniDirectory != nullptr ? iniDirectory : "cfg";
    sapi_startup(&ostrelModule);
    sapi_module.php_ini_path_override = iniPath.data();
    sapi_module.startup(&sapi_module);
    settleStartupSettings();

    zend_long limit = 0;
    if (cfg_get_long(kTimeLimitDirective, &limit) != SUCCESS) {
        limit = kDefaultTimeLimit;
    }
    PhpWatchdog::setTimeLimit(static_cast<long>(limit));
    PhpCrashGuard::install();
#ifndef ZTS
    phpLock.create(false);
    startDirectory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
}

void shutdownPhp() {
    std::lock_guard<std::mutex> lock(startMutex);
    if (startCount == 0 || --startCount > 0) {
        return;
    }
    PhpWatchdog::stop();
    if (sapi_module.shutdown != nullptr) {
        sapi_module.shutdown(&sapi_module);
    }
    sapi_shutdown();
#ifdef ZTS
    tsrm_shutdown();
#endif
    PhpCrashGuard::uninstall();
#ifndef ZTS
    if (startDirectory >= 0) {
        close(startDirectory);
        startDirectory = -1;
    }
#endif
}

void executePhpScript(HTTPRequest& request, const RequestTarget& target, HTTPResponse& response) {
    PhpExchange exchange{&request, &target, &response};
    PhpCrashGuard::prepareThread();
    // One script runs at a time: nothing done under the lock may wait on a client. The body is
    // read now, and output the socket does not take at once waits until the lock is free.
    request.collectBody();
    response.setDeferredOutput(true);
    {
#ifdef ZTS
        (void)ts_resource(0);
        tResources.created = true;
#else
        KvMutexLocker locker(phpLock);
#endif
        tClientGone = false;
        tHeaderPending = false;
        tBatch.clear();
        tCutByStop = false;
        {
            PhpWatchdog::Watch watch(reinterpret_cast<zend_atomic_bool_s*>(&EG(timed_out)),
                                     reinterpret_cast<zend_atomic_bool_s*>(&EG(vm_interrupt)),
                                     reinterpret_cast<int64_t*>(&EG(timeout_seconds)));
            runRequest(exchange);
            tCutByStop = tCutByStop || watch.endedByStop();
        }
        if (tCutByStop) {
            answerStopped(exchange);
        } else {
            finishResponse(exchange);
        }
#ifndef ZTS
        // PHP moves the whole process into the script's directory (and the script or its
        // shutdown functions may move it further); whoever relies on the working directory
        // gets it back.
        if (startDirectory >= 0 && fchdir(startDirectory) != 0) {
            // The directory is held open, so this cannot fail short of a kernel error.
        }
#endif
    }
    try {
        response.setDeferredOutput(false);
    } catch (const KvException&) {
        // The client stopped reading; the worker closes the connection.
    }
}

void interruptPhpScripts() {
    PhpWatchdog::interruptAll();
}

void resumePhpScripts() {
    PhpWatchdog::resume();
}
