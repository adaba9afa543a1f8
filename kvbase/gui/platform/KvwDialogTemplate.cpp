/*
 * Keeps copies of dialog templates that callers register, in one process-wide map guarded by a
 * mutex. registerDialogTemplate copies every text into owned strings and fills in the default face
 * and size, then stores the copy under the id's low 16 bits. findDialogTemplate hands out a shared
 * pointer, so a copy already found stays valid even if a later registration replaces it.
 */
#include "kvbase/gui/platform/KvwDialogTemplate.h"

#include <map>
#include <mutex>

#include "kvbase/gui/platform/KvwDialogTemplateStore.h"

namespace kvw {

namespace {

std::mutex g_templateMutex;
// A function-local static, so the map exists on first use whatever order static objects are built
// in.
std::map<uintptr_t, std::shared_ptr<const StoredDialogTemplate>>& templates() {
    static std::map<uintptr_t, std::shared_ptr<const StoredDialogTemplate>> map;
    return map;
}

// A null text is stored as an empty string.
std::string text(const char* s) {
    return s != nullptr ? s : "";
}

} // namespace

void registerDialogTemplate(uintptr_t resourceId, const DialogTemplate& dialog) {
    auto stored = std::make_shared<StoredDialogTemplate>();
    stored->caption = text(dialog.caption);
    stored->fontName = dialog.fontName != nullptr ? dialog.fontName : "MS Shell Dlg";
    stored->pointSize = dialog.pointSize > 0 ? dialog.pointSize : 8;
    stored->style = dialog.style;
    stored->x = dialog.x;
    stored->y = dialog.y;
    stored->width = dialog.width;
    stored->height = dialog.height;
    // A null items pointer, or an itemCount of zero or less, gives a template with no items.
    for (int i = 0; dialog.items != nullptr && i < dialog.itemCount; i++) {
        const DialogItemTemplate& item = dialog.items[i];
        stored->items.push_back(StoredDialogTemplate::Item{item.id, text(item.className),
                                                           text(item.text), item.x, item.y,
                                                           item.width, item.height, item.style,
                                                           item.exStyle});
    }
    // The copy is built before the lock is taken, so only the map insertion is serialised.
    std::lock_guard<std::mutex> lock(g_templateMutex);
    // Only the low 16 bits key the map: 0x10005 and 5 land on the same entry, and the later
    // registration replaces the earlier one.
    templates()[resourceId & 0xFFFF] = std::move(stored);
}

std::shared_ptr<const StoredDialogTemplate> findDialogTemplate(uintptr_t resourceId) {
    std::lock_guard<std::mutex> lock(g_templateMutex);
    auto it = templates().find(resourceId & 0xFFFF);
    return it != templates().end() ? it->second : nullptr;
}

} // namespace kvw
