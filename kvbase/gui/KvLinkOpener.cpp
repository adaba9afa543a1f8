/*
 * Narrows a link text down to a web or mail address and hands it to KvDesktop::open; target does
 * all of the checking and rewriting, and open only joins it to the desktop call.
 */
#include "kvbase/gui/KvLinkOpener.h"

#include <strings.h>

#include <cstring>

#include "kvbase/system/KvDesktop.h"

namespace {

bool startsWith(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

bool KvLinkOpener::target(const char* text, std::string& out) {
    if (text == nullptr || *text == 0 || *text == '-') {
        return false;
    }
    for (const char* p = text; *p != 0; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    static constexpr const char* schemes[] = {"http://", "https://", "ftp://", "mailto:"};
    for (const char* scheme : schemes) {
        if (startsWith(text, scheme) && text[std::strlen(scheme)] != 0) {
            out = text;
            return true;
        }
    }
    if (startsWith(text, "www.") && text[4] != 0) {
        out = std::string("http://") + text;
        return true;
    }
    return false;
}

bool KvLinkOpener::open(const char* text) {
    std::string url;
    return target(text, url) && KvDesktop::open(url.c_str());
}
