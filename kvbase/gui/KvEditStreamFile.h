#ifndef KVBASE_GUI_KVEDITSTREAMFILE_H
#define KVBASE_GUI_KVEDITSTREAMFILE_H

#include "kvbase/gui/KvRichEditTypes.h"

class KvFileIO;

// Feeds an edit control's EM_STREAMIN from a file or repository member: the EDITSTREAM's
// cookie is the KvFileIO*, which the caller keeps open for the message's duration. Each call
// reads the requested block; a full read reports the whole block, the file's end reports the
// bytes the last read delivered (getEOFBytes) and, once nothing is left, 0, which ends the
// stream; any other failure answers an error (1), which ends it with the text read so far.
class KvEditStreamFile {
public:
    static constexpr DWORD STREAM_ERROR = 1;

    static DWORD callback(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* delivered);
    // An EDITSTREAM over file.
    static EDITSTREAM make(KvFileIO& file);
};

#endif
