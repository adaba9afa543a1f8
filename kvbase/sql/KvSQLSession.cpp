/*
 * Keeps the open flag and the driver handles registered while the session is open. close hands the
 * whole list to the caller once and leaves the session empty and closed.
 */
#include "kvbase/sql/KvSQLSession.h"

#include <algorithm>

KvSQLSession::KvSQLSession() : open(true), handles() {}

std::vector<void*> KvSQLSession::close() {
    open = false;
    std::vector<void*> taken;
    taken.swap(handles);
    return taken;
}

void KvSQLSession::addHandle(void* handle) {
    // Once the session is closed, or for a null handle, nothing is recorded.
    if (open && handle != nullptr) {
        handles.push_back(handle);
    }
}

void KvSQLSession::removeHandle(void* handle) {
    auto it = std::find(handles.begin(), handles.end(), handle);
    if (it != handles.end()) {
        handles.erase(it);
    }
}
