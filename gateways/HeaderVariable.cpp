/*
 * Maps a request header field name to its script variable name, or rejects it, and checks a name
 * against a list case-insensitively; callers use both to build script environments.
 */
#include "gateways/HeaderVariable.h"

#include <strings.h>

bool HeaderVariable::nameOf(const char* fieldName, KvString& variable) {
    if (*fieldName == '\0' || strcasecmp(fieldName, "Content-Type") == 0 ||
        strcasecmp(fieldName, "Content-Length") == 0 || strcasecmp(fieldName, "Proxy") == 0 ||
        strcasecmp(fieldName, "Transfer-Encoding") == 0) {
        return false;
    }
    variable = "HTTP_";
    // Letters are upper-cased and '-' becomes '_', so "Accept-Language" becomes
    // "HTTP_ACCEPT_LANGUAGE".
    for (const char* p = fieldName; *p != '\0'; p++) {
        const char c = *p;
        if (c == '-') {
            variable.append(static_cast<int>('_'));
        } else if (c >= 'a' && c <= 'z') {
            variable.append(static_cast<int>(c - 'a' + 'A'));
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            variable.append(static_cast<int>(c));
        } else {
            // On rejection, `variable` keeps the part built so far, so callers must check the
            // return value before using it.
            return false;
        }
    }
    return true;
}

// A linear scan, so the cost grows with the size of `names`; an empty span returns false.
bool HeaderVariable::isAmong(const char* fieldName, std::span<const char* const> names) {
    for (const char* name : names) {
        if (strcasecmp(fieldName, name) == 0) {
            return true;
        }
    }
    return false;
}
