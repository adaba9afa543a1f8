#ifndef KVBASE_AUDIO_KVMP3SAMPLEREVENTHANDLER_H
#define KVBASE_AUDIO_KVMP3SAMPLEREVENTHANDLER_H

#include "kvbase/core/KvException.h"

// What a KvMP3Sampler tells its caller, on the sampler's own thread.
class KV_EXPORT KvMP3SamplerEventHandler {
public:
    virtual ~KvMP3SamplerEventHandler();
    // After the stream has ended: played out, stopped, or refused by the device.
    virtual void onPlayFinished(const char* filename, void* param) = 0;
    // Before the stream starts.
    virtual void onPlayStarted(const char* filename, void* param) = 0;
};

#endif
