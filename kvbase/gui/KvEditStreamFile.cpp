/*
 * Adapts KvFileIO to the edit control's streaming callback. make stores the file's address in an
 * EDITSTREAM cookie. callback turns each block request into one read, then maps the end of the
 * file and any other exception onto the byte counts and error code the control expects.
 */
#include "kvbase/gui/KvEditStreamFile.h"

#include "kvbase/core/KvException.h"
#include "kvbase/system/KvFileIO.h"

DWORD KvEditStreamFile::callback(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* delivered) {
    auto* file = reinterpret_cast<KvFileIO*>(cookie);
    // Without somewhere to write the count, nothing can be delivered.
    if (delivered == nullptr) {
        return STREAM_ERROR;
    }
    *delivered = 0;
    if (file == nullptr || buffer == nullptr || size < 0) {
        return STREAM_ERROR;
    }
    try {
        // A block is counted as delivered only when the read raised nothing.
        file->read(buffer, static_cast<KvULong>(size));
        *delivered = size;
    } catch (const KvEOFException&) {
        *delivered = static_cast<LONG>(file->getEOFBytes());
    } catch (...) {
        return STREAM_ERROR;
    }
    // 0 means go on; the control itself stops once a call delivers 0 bytes.
    return 0;
}

EDITSTREAM KvEditStreamFile::make(KvFileIO& file) {
    EDITSTREAM stream{};
    // Only the address is stored, so file must stay alive and open while the stream runs.
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&file);
    stream.pfnCallback = &KvEditStreamFile::callback;
    return stream;
}
