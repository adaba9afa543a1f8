/*
 * Subclasses windows so a surface memory's front image is painted into them. A mutex-guarded
 * global map ties each window to the procedure it replaced and to a weak reference to the memory.
 * presenterProc looks both up on each message, passes WM_SIZE on as the memory's pending size,
 * brackets the wrapped WM_PAINT with beginPaint and endPaint, then copies the front image over the
 * painted area. Entries leave at WM_NCDESTROY or when detach restores the procedure.
 */
#include "kvbase/graphics/Kv2DPresenter.h"

#include <QPainter>

#include <map>
#include <mutex>

#include "kvbase/graphics/Kv2DSurfaceMemory.h"
#include "kvbase/gui/platform/KvwPaint.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace {

struct Binding {
    WNDPROC wrapped = nullptr;
    // Weak: an expired memory makes the procedure only forward.
    std::weak_ptr<Kv2DSurfaceMemory> memory;
};

std::mutex g_mutex;
std::map<HWND, Binding>& bindings() {
    // Allocated once and never freed, so messages arriving during static destruction still find a
    // map.
    static auto* map = new std::map<HWND, Binding>;
    return *map;
}

void present(HWND window, Kv2DSurfaceMemory& memory) {
    PAINTSTRUCT ps;
    HDC dc = kvw::BeginPaint(window, &ps);
    QPainter* painter = kvw::painterOf(dc);
    if (painter != nullptr) {
        // RECT excludes right and bottom, but this QRect constructor includes them: 0,0,100,50
        // becomes 0,0 to 99,49.
        QRect area(QPoint(ps.rcPaint.left, ps.rcPaint.top),
                   QPoint(ps.rcPaint.right - 1, ps.rcPaint.bottom - 1));
        // The front is opaque: the painter's own blend copies it, as fast as its plain copy.
        painter->save();
        painter->resetTransform();
        {
            std::lock_guard<std::recursive_mutex> lock(memory.getMutex());
            const QImage& front = memory.image(0);
            // Parts of the window outside the image keep what the wrapped procedure painted.
            QRect shown = area.intersected(front.rect());
            if (!shown.isEmpty()) {
                painter->drawImage(shown.topLeft(), front, shown);
            }
        }
        painter->restore();
    }
    kvw::EndPaint(window, &ps);
}

LRESULT presenterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC wrapped = nullptr;
    std::shared_ptr<Kv2DSurfaceMemory> memory;
    {
        // Everything needed is copied out and the lock dropped before any procedure runs, so a
        // procedure that sends this window messages does not deadlock on the non-recursive mutex.
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = bindings().find(window);
        if (it != bindings().end()) {
            wrapped = it->second.wrapped;
            memory = it->second.memory.lock();
        }
        if (message == WM_NCDESTROY) {
            bindings().erase(window);
        }
    }
    if (wrapped == nullptr) {
        return kvw::DefWindowProcA(window, message, wParam, lParam);
    }
    if (memory == nullptr) {
        return kvw::CallWindowProcA(wrapped, window, message, wParam, lParam);
    }
    switch (message) {
    case WM_SIZE:
        // Width and height are lParam's low and high words: 0x00C80190 gives 400x200.
        memory->setPendingSize(
            QSize(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam))));
        break;
    case WM_PAINT: {
        RECT area;
        bool inPaint = kvw::paintArea(window, area);
        if (inPaint) {
            memory->beginPaint(
                QRect(QPoint(area.left, area.top), QPoint(area.right - 1, area.bottom - 1)));
        }
        LRESULT r = kvw::CallWindowProcA(wrapped, window, message, wParam, lParam);
        memory->endPaint();
        // The wrapped procedure may have destroyed the window while painting.
        if (inPaint && kvw::IsWindow(window)) {
            present(window, *memory);
        }
        return r;
    }
    default:
        break;
    }
    return kvw::CallWindowProcA(wrapped, window, message, wParam, lParam);
}

} // namespace

void Kv2DPresenter::attach(HWND window, const std::shared_ptr<Kv2DSurfaceMemory>& memory) {
    if (!kvw::IsWindow(window)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = bindings().find(window);
        if (it != bindings().end()) {
            it->second.memory = memory;
            return;
        }
    }
    auto current = reinterpret_cast<WNDPROC>(kvw::GetWindowLongPtrA(window, GWLP_WNDPROC));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Stored before the procedure switches, so its first message finds the entry.
        bindings()[window] = Binding{current, memory};
    }
    kvw::SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&presenterProc));
    kvw::InvalidateRect(window, nullptr, FALSE);
}

void Kv2DPresenter::detach(HWND window, const Kv2DSurfaceMemory* memory) {
    WNDPROC wrapped = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = bindings().find(window);
        if (it == bindings().end()) {
            return;
        }
        std::shared_ptr<Kv2DSurfaceMemory> shown = it->second.memory.lock();
        // A different memory attached since then is left showing; an expired one counts as this
        // one.
        if (shown != nullptr && shown.get() != memory) {
            return;
        }
        // Cleared first, so the window only forwards even if the procedure cannot be restored
        // below.
        it->second.memory.reset();
        wrapped = it->second.wrapped;
    }
    // Only our own procedure can be taken out again; one put on top of it stays and passes
    // through ours, which now only forwards.
    if (kvw::GetWindowLongPtrA(window, GWLP_WNDPROC) ==
        reinterpret_cast<LONG_PTR>(&presenterProc)) {
        kvw::SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wrapped));
        std::lock_guard<std::mutex> lock(g_mutex);
        bindings().erase(window);
    }
}
