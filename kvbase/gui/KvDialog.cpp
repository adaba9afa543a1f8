/*
 * Shows a dialog from a template resource through the dialog manager. init stores the parent and
 * resource id, and show passes initPair, which holds this object twice, as the creation parameter
 * together with windowProc. The window hooks keep KvSystem's dialog registry in step.
 * onWindowCreate records the handle in registeredWindow and registers it, and onWindowDestroy
 * removes that recorded handle. The handle is recorded because close and a modal show clear window
 * before the window is really gone.
 */
#include "kvbase/gui/KvDialog.h"

#include "kvbase/core/KvException.h"
#include "kvbase/gui/platform/KvwDialogManager.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

KvDialog::KvDialog() : modal(false), resourceId(0), dialogParent(nullptr), initPair{nullptr, nullptr}, registeredWindow(nullptr) {}

KvDialog::KvDialog(KvWindowContext* parentContext, KvULong id) : KvDialog() {
    init(parentContext, id);
}

KvDialog::~KvDialog() {
    // Destroyed here, while this object's own handler still runs: the registry entry goes with
    // the window instead of being left behind by the base class's silent destroy.
    if (window != nullptr && kvw::IsWindow(window)) {
        kvw::DestroyWindow(window);
    }
    // Leaves no handle behind for the base class's destructor.
    window = nullptr;
}

void KvDialog::init(KvWindowContext* parentContext, KvULong id) {
    dialogParent = parentContext;
    resourceId = id;
}

int KvDialog::show(bool showModal) {
    modal = showModal;
    // initPair is a member, so the address passed as the creation parameter stays valid for as
    // long as the window lives.
    initPair = KvDialogInit{this, this};
    HWND owner = dialogParent != nullptr ? dialogParent->getWindowHandle() : nullptr;
    auto instance = static_cast<HINSTANCE>(KvSystem::getInstance());
    LPARAM param = reinterpret_cast<LPARAM>(&initPair);
    if (modal) {
        // Blocks until the dialog ends and returns the value given to EndDialog, or -1 when the
        // dialog cannot be made.
        INT_PTR result = kvw::DialogBoxParamA(instance, MAKEINTRESOURCEA(resourceId), owner,
                                              windowProc, param);
        // The modal window is already destroyed once DialogBoxParamA returns.
        window = nullptr;
        // -1 is taken as failure, so a dialog ended with close(-1) throws here as well.
        if (result == -1) {
            throw KvDialogException("Cannot create modal dialog.", -1);
        }
        return static_cast<int>(result);
    }
    HWND created = kvw::CreateDialogParamA(instance, MAKEINTRESOURCEA(resourceId), owner,
                                           windowProc, param);
    if (created == nullptr) {
        window = nullptr;
        throw KvDialogException("Cannot create non modal dialog.", -1);
    }
    window = created;
    // Only a modeless dialog gets parent set; its window outlives show.
    parent = dialogParent;
    return 1;
}

void KvDialog::close(int result) {
    HWND w = window;
    if (w == nullptr) {
        return;
    }
    // EndDialog makes the blocked DialogBoxParamA in show return result. A modeless window is
    // destroyed directly and result goes nowhere.
    if (modal) {
        kvw::EndDialog(w, result);
    } else {
        kvw::DestroyWindow(w);
    }
    // Cleared at once, so a second close returns at the null check.
    window = nullptr;
}

LRESULT KvDialog::onWindowMessage(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    return KvPanel::onWindowMessage(w, message, wParam, lParam);
}

void KvDialog::onWindowCreate() {
    registeredWindow = window;
    KvSystem::addDialogWindow(window);
    onDialogCreate();
}

void KvDialog::onWindowClose() {
    // The close box reaches onDialogClose only while the window is in the registry.
    if (KvSystem::isDialogWindow(window)) {
        onDialogClose();
    }
}

void KvDialog::onWindowDestroy() {
    // Uses the recorded handle, because window may already be null here.
    KvSystem::removeDialogWindow(registeredWindow);
    registeredWindow = nullptr;
}
