#ifndef KVBASE_AUDIO_KVMP3DLLEVENTHANDLER_H
#define KVBASE_AUDIO_KVMP3DLLEVENTHANDLER_H

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvTypes.h"

// The receiving end of mp3StreamOut, called on the decoding thread.
class KV_EXPORT KvMP3DLLEventHandler {
public:
    virtual ~KvMP3DLLEventHandler();
    // 0 when output could be opened, -1 otherwise.
    virtual int onMP3StreamOutInit(bool stereo, KvULong sampleRate, void* param) = 0;
    // 0 to go on, -1 to end the stream.
    virtual int onMP3StreamOutWrite(const void* data, KvULong size, void* param) = 0;
    virtual int onMP3StreamOutClose(void* param) = 0;
};

#endif
