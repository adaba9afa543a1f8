#ifndef KVBASE_AUDIO_KVWAVEMSGMANAGER_H
#define KVBASE_AUDIO_KVWAVEMSGMANAGER_H

#include <atomic>

#include "kvbase/audio/KvEvent.h"
#include "kvbase/core/KvException.h"
#include "kvbase/net/KvRunable.h"

// A thread of its own that turns block-done notices into onPlayNextWaveBlock calls. Notices
// that arrive while the handler runs count once. Not copyable.
class KV_EXPORT KvWaveMsgManager : public KvRunable {
public:
    class KV_EXPORT EventHandler {
    public:
        virtual ~EventHandler();
        virtual void onPlayNextWaveBlock() = 0;
    };

    KvWaveMsgManager();
    ~KvWaveMsgManager() override;

    KvWaveMsgManager(const KvWaveMsgManager&) = delete;
    KvWaveMsgManager& operator=(const KvWaveMsgManager&) = delete;

    // Starts the thread for `handler` (a running one is closed first).
    void create(EventHandler* handler);
    // Any thread.
    void notifyWaveBlockDone();
    // Ends the thread and waits for it.
    void close();

protected:
    void run() override;

private:
    std::atomic<EventHandler*> handler;
    KvEvent wakeUp;
    std::atomic<bool> stop;
};

#endif
