#ifndef HTTP_SPOOLFILE_H
#define HTTP_SPOOLFILE_H

#include <cstddef>

// Unnamed temporary files for bytes that do not fit in memory (a chunked request body, a CGI
// child's standard error): gone with their descriptor, never seen by a child (close-on-exec).
class SpoolFile {
public:
    // A new, empty file in $TMPDIR (else /tmp), open for reading and writing; -1 on failure.
    // `prefix` names the short-lived link where the system has no unnamed files.
    static int open(const char* prefix);
    // Writes all of `data`; false on failure.
    static bool writeAll(int fd, const void* data, size_t size);
};

#endif
