#ifndef GATEWAYS_HEADERVARIABLE_H
#define GATEWAYS_HEADERVARIABLE_H

#include <span>

#include "kvbase/core/KvString.h"

// Request header fields as script variables ("User-Agent" -> "HTTP_USER_AGENT"): one rule for
// CGI children and PHP, so both see the same set. Pure functions, any thread.
namespace HeaderVariable {

// Sets `variable` to the variable of a header field and returns true, or returns false for a
// field that gets none: Content-Type and Content-Length (CONTENT_TYPE and CONTENT_LENGTH carry
// them), Transfer-Encoding (scripts get a chunked body decoded, with its length), Proxy (HTTP_PROXY would become the script's own proxy for its outgoing requests), and
// a name with anything but letters, digits and '-' ("X_Y" would pass for "X-Y", "X.Y" is no
// variable name).
bool nameOf(const char* fieldName, KvString& variable);

// Whether a field name is one of `names`, in any case: the fields a gateway has already given
// a fixed place.
bool isAmong(const char* fieldName, std::span<const char* const> names);

} // namespace HeaderVariable

#endif
