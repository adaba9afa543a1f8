#ifndef KVBASE_GUI_PLATFORM_KVWHANDLETABLE_H
#define KVBASE_GUI_PLATFORM_KVWHANDLETABLE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kvw {

// Objects behind one kind of handle. A handle is the slot index (bits 0-31), the slot's
// generation (bits 32-55, never 0) and the table's kind (bits 56-62), so a handle of a freed
// object, or one of another kind, matches no slot. Any thread may look up and add; the objects
// themselves belong to whoever owns the kind (the GUI thread for most).
template <class T>
class HandleTable {
public:
    explicit HandleTable(unsigned kind) : kind(kind & 0x7F) {}
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    uintptr_t add(std::unique_ptr<T> object) {
        std::lock_guard<std::mutex> lock(mutex);
        uint32_t index;
        if (!freeEntries.empty()) {
            index = freeEntries.back();
            freeEntries.pop_back();
        } else {
            index = static_cast<uint32_t>(entries.size());
            entries.push_back(Slot{});
        }
        Slot& slot = entries[index];
        slot.object = std::move(object);
        return encode(index, slot.generation);
    }

    // The object, or null for a stale, foreign or null handle. The pointer stays valid until
    // the object's owner removes it.
    T* get(uintptr_t handle) const {
        std::lock_guard<std::mutex> lock(mutex);
        return find(handle);
    }

    bool contains(uintptr_t handle) const { return get(handle) != nullptr; }

    // Takes the object out; the handle is dead from here on.
    std::unique_ptr<T> remove(uintptr_t handle) {
        std::lock_guard<std::mutex> lock(mutex);
        if (find(handle) == nullptr) {
            return nullptr;
        }
        uint32_t index = static_cast<uint32_t>(handle & 0xFFFFFFFFu);
        Slot& slot = entries[index];
        std::unique_ptr<T> object = std::move(slot.object);
        slot.generation = (slot.generation + 1) & 0xFFFFFFu;
        if (slot.generation == 0) {
            slot.generation = 1;
        }
        freeEntries.push_back(index);
        return object;
    }

    std::mutex& getMutex() const { return mutex; }
    // For callers that hold getMutex().
    T* findLocked(uintptr_t handle) const { return find(handle); }

private:
    struct Slot {
        uint32_t generation = 1;
        std::unique_ptr<T> object;
    };

    uintptr_t encode(uint32_t index, uint32_t generation) const {
        return (static_cast<uintptr_t>(kind) << 56) | (static_cast<uintptr_t>(generation) << 32) |
               index;
    }

    T* find(uintptr_t handle) const {
        if ((handle >> 56) != kind) {
            return nullptr;
        }
        uint32_t index = static_cast<uint32_t>(handle & 0xFFFFFFFFu);
        uint32_t generation = static_cast<uint32_t>((handle >> 32) & 0xFFFFFFu);
        if (index >= entries.size() || entries[index].generation != generation) {
            return nullptr;
        }
        return entries[index].object.get();
    }

    const unsigned kind;
    mutable std::mutex mutex;
    std::vector<Slot> entries;
    std::vector<uint32_t> freeEntries;
};

// The kinds of handle.
enum HandleKind : unsigned {
    KIND_WINDOW = 1,
    KIND_MENU = 2,
    KIND_FONT = 3,
    KIND_BRUSH = 4,
    KIND_BITMAP = 5,
    KIND_ICON = 6,
    KIND_CURSOR = 7,
    KIND_IMAGELIST = 8,
    KIND_DC = 9,
    KIND_ACCEL = 10,
    KIND_PALETTE = 11,
    KIND_DEFERPOS = 12,
    KIND_PEN = 13,
};

template <class H>
uintptr_t handleValue(H handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

template <class H>
H makeHandle(uintptr_t value) {
    return reinterpret_cast<H>(value);
}

} // namespace kvw

#endif
