/*
 * Drives a worker thread that sleeps on wakeUp and calls the handler's onPlayNextWaveBlock once
 * per wake. close sets stop before signalling, so the woken thread exits and join returns.
 */
#include "kvbase/audio/KvWaveMsgManager.h"

KvWaveMsgManager::EventHandler::~EventHandler() = default;

KvWaveMsgManager::KvWaveMsgManager() : handler(nullptr), stop(false) {}

KvWaveMsgManager::~KvWaveMsgManager() {
    try {
        close();
    } catch (...) {
    }
}

void KvWaveMsgManager::create(EventHandler* h) {
    close();
    handler = h;
    // Cleared here, not in run(): a close() right after create() must not be forgotten.
    stop = false;
    wakeUp.clear();
    thread.start(this);
}

void KvWaveMsgManager::notifyWaveBlockDone() {
    wakeUp.signal();
}

void KvWaveMsgManager::close() {
    if (thread.isActive()) {
        stop = true;
        wakeUp.signal();
        thread.join(KvThread::INFINITE_WAIT);
    }
}

void KvWaveMsgManager::run() {
    while (!stop) {
        wakeUp.wait();
        EventHandler* h = handler;
        // Checked again after the wait: the signal sent by close must end the loop, not call the
        // handler.
        if (stop) {
            break;
        }
        if (h != nullptr) {
            h->onPlayNextWaveBlock();
        }
    }
}
