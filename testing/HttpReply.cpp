/*
 * Splits raw bytes received on a connection into a status line, header lines and a body. The
 * constructor finds the first empty line (LF LF or LF CR LF) and cuts there. It then walks the
 * head line by line, takes off a trailing CR and counts lines ended by a bare LF. The lookup
 * methods search the parsed lines, and describe and printable turn bytes into short readable text.
 */
#include "testing/HttpReply.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

HttpReply::HttpReply(std::string bytes) : raw(std::move(bytes)) {
    size_t bodyAt = std::string::npos;
    // Example: in "HTTP/1.1 200 OK\r\nA: b\r\n\r\nhi", the LF at 22 is followed by "\r\n". That
    // gives bodyAt 25, a head of bytes 0 to 22, and the body "hi".
    for (size_t at = raw.find('\n'); at != std::string::npos; at = raw.find('\n', at + 1)) {
        if (raw.compare(at + 1, 1, "\n") == 0) {
            bodyAt = at + 2;
            // The empty line is left out of `head`, so its bare LF is counted here because the
            // head loop never sees it.
            bareLineFeeds++; // the empty line
        } else if (raw.compare(at + 1, 2, "\r\n") == 0) {
            bodyAt = at + 3;
        }
        if (bodyAt != std::string::npos) {
            head = raw.substr(0, at + 1);
            body = raw.substr(bodyAt);
            complete = true;
            break;
        }
    }
    // Without an empty line, the whole input is the head, the body stays empty and `complete`
    // stays false.
    if (!complete) {
        head = raw;
    }
    size_t pos = 0;
    // `first` forces one round even for an empty head, so statusLine is always set. A head that
    // ends in LF stops without producing an empty trailing line.
    for (bool first = true; pos < head.size() || first; first = false) {
        const size_t nl = head.find('\n', pos);
        std::string line = head.substr(pos, nl == std::string::npos ? nl : nl - pos);
        pos = nl == std::string::npos ? head.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        } else if (nl != std::string::npos) {
            bareLineFeeds++;
        }
        if (first) {
            statusLine = line;
        } else {
            // The name is the text before the first ": ". A line without ": " is taken whole as
            // the name, and header() then returns "".
            headerNames.push_back(line.substr(0, line.find(": ")));
            lines.push_back(std::move(line));
        }
    }
    // Only "HTTP/1.1 " followed by three characters is parsed. Any other version leaves status at
    // 0.
    if (raw.size() >= 12 && raw.compare(0, 9, "HTTP/1.1 ") == 0) {
        status = std::atoi(raw.substr(9, 3).c_str());
    }
}

std::string HttpReply::header(const std::string& name) const {
    // Scanning backwards makes the last repeated header win.
    for (size_t i = lines.size(); i-- > 0;) {
        if (headerNames[i] == name) {
            return lines[i].size() > name.size() ? lines[i].substr(name.size() + 2) : "";
        }
    }
    return "";
}

bool HttpReply::has(const std::string& name) const {
    for (const std::string& n : headerNames) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

bool HttpReply::hasLine(const std::string& line) const {
    for (const std::string& l : lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

int HttpReply::countLines(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : lines) {
        // rfind(prefix, 0) can only match at position 0, so this counts lines that start with
        // `prefix`.
        n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

std::string HttpReply::describe() const {
    if (refused) {
        return "connection refused";
    }
    if (timedOut) {
        return "no answer and no close (" + printable(raw, 40) + ")";
    }
    if (raw.empty()) {
        return reset ? "reset without answer" : "closed without answer";
    }
    return printable(raw.substr(0, raw.find('\n')), 60);
}

// CR, LF and backslash become two-character escapes, and other control or non-ASCII bytes become
// \x with two hex digits. Only the first `max` input bytes are shown, so escaping can make the
// output longer than `max`. A 100-byte input with max 90 ends in "...(100 bytes)".
std::string HttpReply::printable(const std::string& bytes, size_t max) {
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < max; i++) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (bytes.size() > max) {
        out += "...(" + std::to_string(bytes.size()) + " bytes)";
    }
    return out;
}
