#include "kvbase/gui/KvControlManager.h"

#include <unordered_map>

#include "kvbase/system/KvSystem.h"

namespace {

std::unordered_map<HWND, KvControl*>& controls() {
    // Never freed: controls of static objects unregister at exit.
    static auto* map = new std::unordered_map<HWND, KvControl*>;
    return *map;
}

// Enters g_mutex for a scope.
class Locked {
public:
    Locked() { KvSystem::enterMutex(); }
    ~Locked() { KvSystem::leaveMutex(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

} // namespace

KvControl* KvControlManager::getControl(HWND window) {
    if (window == nullptr) {
        return nullptr;
    }
    // Lookups lock too: a worker thread may ask while the GUI thread registers.
    Locked lock;
    auto it = controls().find(window);
    return it != controls().end() ? it->second : nullptr;
}

void KvControlManager::setControl(HWND window, KvControl* control) {
    Locked lock;
    if (control != nullptr) {
        controls()[window] = control;
    } else {
        controls().erase(window);
    }
}
