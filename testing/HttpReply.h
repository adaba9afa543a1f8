#ifndef TESTING_HTTPREPLY_H
#define TESTING_HTTPREPLY_H

#include <cstddef>
#include <string>
#include <vector>

// An answer as a client received it: status line, header lines (their CR LF or LF taken off)
// and body split at the first empty line, and how the connection ended.
class HttpReply {
public:
    HttpReply() = default;
    explicit HttpReply(std::string bytes);

    // The value of the last header line called `name` (exact case), "" when there is none.
    std::string header(const std::string& name) const;
    bool has(const std::string& name) const;
    bool hasLine(const std::string& line) const;
    int countLines(const std::string& prefix) const;
    // The status line (or why there is none), for failure messages.
    std::string describe() const;

    // Bytes as a readable C string literal, cut after `max` characters.
    static std::string printable(const std::string& bytes, size_t max = 90);

    std::string raw;
    std::string statusLine;
    int status = 0;                 // 0 when the answer has no HTTP/1.1 status line
    std::string head;               // status and header lines as received, each with its line end
    std::vector<std::string> lines; // header lines in order, without the status line
    std::vector<std::string> headerNames; // their names, in the same order
    std::string body;
    bool complete = false; // an empty line ended the head
    int bareLineFeeds = 0; // lines of the head, the empty one included, ended without CR

    bool reset = false;    // the server reset the connection
    bool timedOut = false; // neither an end nor a reset within the time given
    bool refused = false;  // could not connect
};

#endif
