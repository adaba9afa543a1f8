#ifndef KVBASE_GUI_TESTS_PARENTRECORDER_H
#define KVBASE_GUI_TESTS_PARENTRECORDER_H

#include <vector>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/KvWindow.h"

namespace guitest {

// A window's handler that keeps what its controls tell it: notifications (code, sender, item,
// sub-item as the list view's records carry them), commands and scroll messages.
class ParentRecorder : public KvWindow::EventHandler {
public:
    struct Message {
        UINT message;
        UINT code;
        HWND from;
        int item;
        int subItem;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Message> messages;
    // The notifications come from list views: read item and sub-item from their records.
    bool listViewRecords = false;

    LRESULT onWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            auto* h = reinterpret_cast<const NMHDR*>(lParam);
            Message m{message, h->code, h->hwndFrom, -1, -1, wParam, lParam};
            if (listViewRecords && h->code != TCN_SELCHANGE) {
                auto* lv = reinterpret_cast<const NMLISTVIEW*>(lParam);
                m.item = lv->iItem;
                m.subItem = lv->iSubItem;
            }
            messages.push_back(m);
        } else if (message == WM_COMMAND || message == WM_HSCROLL || message == WM_VSCROLL) {
            messages.push_back(Message{message, 0, reinterpret_cast<HWND>(lParam), -1, -1, wParam,
                                       lParam});
        }
        return 0;
    }

    std::vector<Message> of(UINT message, UINT code = 0) const {
        std::vector<Message> out;
        for (const Message& m : messages) {
            if (m.message == message && (message != WM_NOTIFY || m.code == code)) {
                out.push_back(m);
            }
        }
        return out;
    }
};

} // namespace guitest

#endif
