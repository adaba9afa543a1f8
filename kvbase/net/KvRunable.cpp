/*
 * Implements the copy operations by hand because std::atomic cannot be copied: the run count is
 * read and stored as a plain value.
 */
#include "kvbase/net/KvRunable.h"

KvRunable::KvRunable() : runCount(0) {}

KvRunable::KvRunable(const KvRunable& other)
    : runCount(other.runCount.load()), thread(other.thread) {}

KvRunable& KvRunable::operator=(const KvRunable& other) {
    if (this != &other) {
        runCount.store(other.runCount.load());
        thread = other.thread;
    }
    return *this;
}

KvRunable::~KvRunable() = default;

void KvRunable::onKill(KvThread&) {}
