/*
 * The rebar control keeps a Rebar record per window holding bands, each with an optional QLabel
 * header and a child window. RB_INSERTBANDA and RB_SETBANDINFOA copy a band record's masked fields
 * through takeBand. layout then wraps the bands into rows, places labels and children, and resizes
 * the host to the total height. A Backdrop widget below the bands paints the bar's and the bands'
 * backgrounds from the same record, so a change that moves or recolours bands must relayout or
 * update it.
 */
#include "kvbase/gui/platform/KvwRebar.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/platform/KvwControlSupport.h"
#include "kvbase/gui/platform/KvwLayout.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace kvw {

namespace {

// Padding surrounds each child inside its row; HeaderGap separates a band's label from its child.
const int Padding = 2;
const int HeaderGap = 4;

struct Band {
    UINT style = 0;
    QString text;
    QLabel* label = nullptr;
    HWND child = nullptr;
    int cxMinChild = 0;
    int cyMinChild = 0;
    // cx is the width asked for; rect is what layout gave the band, and RB_GETBANDINFOA reports
    // rect's width.
    int cx = 0;
    COLORREF fore = CLR_DEFAULT;
    COLORREF back = CLR_DEFAULT;
    QImage background;
    UINT id = 0;
    QRect rect;
};

struct Rebar {
    std::vector<Band> bands;
    COLORREF back = CLR_NONE;
    COLORREF fore = CLR_NONE;
    HIMAGELIST images = nullptr;
    // height and rows come from the last layout and are read back by RB_GETBARHEIGHT and
    // RB_GETROWCOUNT.
    int height = 0;
    int rows = 0;
    QWidget* backdrop = nullptr;
};

ControlStates<Rebar>& states() {
    static ControlStates<Rebar> s;
    return s;
}

// Paints the rebar's and the bands' backgrounds below everything else.
class Backdrop : public QWidget {
public:
    Backdrop(HWND window, QWidget* parent) : QWidget(parent), window(window) {}

protected:
    void paintEvent(QPaintEvent*) override {
        // The record is looked up at each paint, so a paint after WM_NCDESTROY draws nothing.
        Rebar* r = states().get(window);
        if (r == nullptr) {
            return;
        }
        QPainter p(this);
        if (r->back != CLR_NONE && r->back != CLR_DEFAULT) {
            p.fillRect(rect(), colorOf(r->back));
        }
        for (const Band& b : r->bands) {
            if (!b.background.isNull()) {
                // A pixmap brush tiles the image over the band; the image takes precedence over
                // the band colour.
                p.fillRect(b.rect, QBrush(QPixmap::fromImage(b.background)));
            } else if (b.back != CLR_DEFAULT && b.back != CLR_NONE) {
                p.fillRect(b.rect, colorOf(b.back));
            }
        }
    }

private:
    const HWND window;
};

int headerWidth(const Band& b) {
    return b.label != nullptr ? b.label->sizeHint().width() + HeaderGap : 0;
}

void layout(HWND window, Rebar& r) {
    QWidget* host = widgetOf(window);
    if (host == nullptr) {
        return;
    }
    int width = host->width();
    // Rows first: which bands share a row, then each row's height.
    std::vector<std::vector<size_t>> rows;
    int x = 0;
    for (size_t i = 0; i < r.bands.size(); i++) {
        const Band& b = r.bands[i];
        // A band takes at least its header plus its child's minimum width.
        int bandWidth = std::max(b.cx, headerWidth(b) + b.cxMinChild);
        // A new row starts for the first band, for RBBS_BREAK unless the row is still empty, and
        // when the band would overflow a non-empty row. A band wider than the host still gets a
        // row. Example: width 300 and three bands of 120 give rows {0, 1} and {2}.
        if (rows.empty() || ((b.style & RBBS_BREAK) != 0 && x > 0) ||
            (x > 0 && x + bandWidth > width)) {
            rows.emplace_back();
            x = 0;
        }
        rows.back().push_back(i);
        x += bandWidth;
    }
    int y = 0;
    for (const auto& row : rows) {
        int rowHeight = 0;
        for (size_t i : row) {
            rowHeight = std::max(rowHeight, r.bands[i].cyMinChild);
        }
        // The tallest child minimum plus padding above and below: 20 becomes 24.
        rowHeight += 2 * Padding;
        x = 0;
        for (size_t k = 0; k < row.size(); k++) {
            Band& b = r.bands[row[k]];
            int bandWidth = std::max(b.cx, headerWidth(b) + b.cxMinChild);
            if (k + 1 == row.size()) {
                // The row's last band stretches to the right edge; in the example, band 1 widens
                // from 120 to 180.
                bandWidth = std::max(bandWidth, width - x);
            }
            b.rect = QRect(x, y, bandWidth, rowHeight);
            int header = headerWidth(b);
            if (b.label != nullptr) {
                b.label->setGeometry(x + Padding, y, header - Padding, rowHeight);
            }
            if (QWidget* child = widgetOf(b.child)) {
                int childWidth = std::max(bandWidth - header - 2 * Padding, 0);
                child->setGeometry(x + header + Padding, y + Padding, childWidth,
                                   rowHeight - 2 * Padding);
            }
            x += bandWidth;
        }
        y += rowHeight;
    }
    r.rows = static_cast<int>(rows.size());
    r.height = y;
    // The backdrop covers at least the bands' height even before the host is resized.
    r.backdrop->setGeometry(0, 0, width, std::max(host->height(), y));
    r.backdrop->update();
    if (host->height() != y) {
        // The host takes the bands' total height, so the rebar grows or shrinks with its rows.
        host->resize(width, y);
    }
}

void applyTextColour(const Rebar& r, Band& b) {
    if (b.label == nullptr) {
        return;
    }
    // A band's own text colour overrides the bar's; with neither set, the label is black.
    COLORREF c = b.fore != CLR_DEFAULT ? b.fore : r.fore;
    QPalette p = b.label->palette();
    p.setColor(QPalette::WindowText, c == CLR_NONE || c == CLR_DEFAULT ? QColor(Qt::black)
                                                                       : colorOf(c));
    b.label->setPalette(p);
}

bool takeBand(HWND window, Rebar& r, Band& b, const REBARBANDINFOA& info) {
    QWidget* host = widgetOf(window);
    // Only fields named in fMask change; the rest of the band keeps its values.
    if ((info.fMask & RBBIM_STYLE) != 0) {
        b.style = info.fStyle;
    }
    if ((info.fMask & RBBIM_COLORS) != 0) {
        b.fore = info.clrFore;
        b.back = info.clrBack;
    }
    if ((info.fMask & RBBIM_TEXT) != 0) {
        b.text = QString::fromUtf8(info.lpText != nullptr ? info.lpText : "");
        // Empty or null text removes the label, so the band loses its header width.
        if (b.text.isEmpty()) {
            delete b.label;
            b.label = nullptr;
        } else {
            if (b.label == nullptr) {
                b.label = new QLabel(host);
                b.label->show();
            }
            b.label->setText(b.text);
        }
    }
    // Colour is applied on every call, because a label may have just been created.
    applyTextColour(r, b);
    if ((info.fMask & RBBIM_CHILD) != 0) {
        b.child = info.hwndChild;
        if (b.child != nullptr) {
            // The child is moved into the rebar and shown; layout then sizes it.
            SetParent(b.child, window);
            ShowWindow(b.child, SW_SHOW);
        }
    }
    if ((info.fMask & RBBIM_CHILDSIZE) != 0) {
        b.cxMinChild = static_cast<int>(info.cxMinChild);
        b.cyMinChild = static_cast<int>(info.cyMinChild);
    }
    if ((info.fMask & RBBIM_SIZE) != 0) {
        b.cx = static_cast<int>(info.cx);
    }
    if ((info.fMask & RBBIM_BACKGROUND) != 0) {
        // The old image is dropped first, so a bitmap that cannot be read leaves the band without
        // one.
        b.background = QImage();
        if (info.hbmBack != nullptr) {
            bitmapImage(info.hbmBack, b.background);
        }
    }
    if ((info.fMask & RBBIM_ID) != 0) {
        b.id = info.wID;
    }
    return true;
}

// Records of older sizes end after wID; anything shorter is refused.
bool recordSize(const REBARBANDINFOA* info) {
    return info != nullptr && info->cbSize >= offsetof(REBARBANDINFOA, cyChild);
}

} // namespace

LRESULT rebarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        Rebar* r = states().make(window);
        // Lowered at creation, so labels and children made later stack above it.
        r->backdrop = new Backdrop(window, widgetOf(window));
        r->backdrop->lower();
        r->backdrop->show();
        return 0;
    }
    Rebar* r = states().get(window);
    if (r == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // wParam is read as a signed index, so -1 is negative here.
    const int i = static_cast<int>(static_cast<intptr_t>(wParam));
    switch (message) {
    case WM_NCDESTROY:
        states().drop(window);
        return 0;
    case WM_SIZE:
        layout(window, *r);
        return 0;
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_HSCROLL:
    case WM_VSCROLL:
        // Messages from band children are passed on to the rebar's parent.
        return sendToParent(window, message, wParam, lParam);
    case RB_SETBARINFO: {
        auto* info = reinterpret_cast<const REBARINFO*>(lParam);
        // cbSize must match exactly; only the image list is kept.
        if (info == nullptr || info->cbSize != sizeof(REBARINFO)) {
            return FALSE;
        }
        r->images = info->himl;
        return TRUE;
    }
    case RB_INSERTBANDA:
    case RB_SETBANDINFOA: {
        auto* info = reinterpret_cast<const REBARBANDINFOA*>(lParam);
        if (!recordSize(info)) {
            return FALSE;
        }
        if (message == RB_SETBANDINFOA) {
            if (i < 0 || static_cast<size_t>(i) >= r->bands.size()) {
                return FALSE;
            }
            takeBand(window, *r, r->bands[static_cast<size_t>(i)], *info);
        } else {
            Band b;
            takeBand(window, *r, b, *info);
            // A negative or too large index appends. Example: with 3 bands, both -1 and 7 insert
            // at 3.
            size_t at = i < 0 ? r->bands.size() : std::min(static_cast<size_t>(i), r->bands.size());
            r->bands.insert(r->bands.begin() + static_cast<long>(at), b);
        }
        layout(window, *r);
        return TRUE;
    }
    case RB_DELETEBAND: {
        if (i < 0 || static_cast<size_t>(i) >= r->bands.size()) {
            return FALSE;
        }
        Band& b = r->bands[static_cast<size_t>(i)];
        // The label is deleted and the child only hidden; it stays parented to the rebar.
        delete b.label;
        ShowWindow(b.child, SW_HIDE);
        r->bands.erase(r->bands.begin() + i);
        layout(window, *r);
        return TRUE;
    }
    case RB_GETBANDINFOA: {
        auto* info = reinterpret_cast<REBARBANDINFOA*>(lParam);
        if (!recordSize(info) || i < 0 || static_cast<size_t>(i) >= r->bands.size()) {
            return FALSE;
        }
        const Band& b = r->bands[static_cast<size_t>(i)];
        // Text, background and the requested cx are not reported; cx holds the laid-out width.
        info->fStyle = b.style;
        info->hwndChild = b.child;
        info->cxMinChild = static_cast<UINT>(b.cxMinChild);
        info->cyMinChild = static_cast<UINT>(b.cyMinChild);
        info->cx = static_cast<UINT>(b.rect.width());
        info->clrFore = b.fore;
        info->clrBack = b.back;
        info->wID = b.id;
        return TRUE;
    }
    case RB_GETBANDCOUNT:
        return static_cast<LRESULT>(r->bands.size());
    case RB_GETROWCOUNT:
        return r->rows;
    case RB_GETBARHEIGHT:
        return r->height;
    case RB_SETBKCOLOR: {
        COLORREF old = r->back;
        r->back = static_cast<COLORREF>(lParam);
        // Only a repaint is needed, since band positions do not depend on colour.
        r->backdrop->update();
        return old;
    }
    case RB_GETBKCOLOR:
        return r->back;
    case RB_SETTEXTCOLOR: {
        COLORREF old = r->fore;
        r->fore = static_cast<COLORREF>(lParam);
        // Every band is reapplied, though a band with its own colour keeps it.
        for (Band& b : r->bands) {
            applyTextColour(*r, b);
        }
        return old;
    }
    case RB_GETTEXTCOLOR:
        return r->fore;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace kvw
