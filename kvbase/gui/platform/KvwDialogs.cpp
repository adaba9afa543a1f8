/*
 * Message boxes and file dialogs built on Qt widgets. MessageBoxA sends the call to the GUI
 * thread, or makes the application first when called on the main thread; it prints to standard
 * error when there is no display or no GUI thread. Both file-name functions go through fileName,
 * which checks the record, has runFileDialog run a Qt file dialog and copies the chosen path into
 * the caller's buffer. The last extended error is kept per thread.
 */
#include "kvbase/gui/platform/KvwDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>
#include <cstring>

#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwQt.h"

namespace kvw {

namespace {

// Reset by each file-name call and set only when the path does not fit, so CommDlgExtendedError
// reports the calling thread's last call.
thread_local DWORD t_dialogError = 0;

int consoleBox(LPCSTR text, LPCSTR caption, UINT type) {
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
    // The low nibble selects the buttons; a Yes/No box answers No, and any other set answers OK.
    return (type & 0x0F) == MB_YESNO ? IDNO : IDOK;
}

int showBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Bits 0xF0 select the icon; any value not listed here shows no icon.
    switch (type & 0xF0) {
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
    }
    bool yesNo = (type & 0x0F) == MB_YESNO;
    QWidget* parent = widgetOf(owner);
    QMessageBox box(icon, QString::fromUtf8(caption != nullptr ? caption : ""),
                    QString::fromUtf8(text != nullptr ? text : ""),
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    // A box must never open unseen: above an owner kept on top, and without an owner (nothing
    // else of the program may be shown) above every window.
    if (parent == nullptr || parent->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    // Only Yes/No is told apart; every other button set shows a single OK button and answers IDOK.
    int r = box.exec();
    if (yesNo) {
        return r == QMessageBox::Yes ? IDYES : IDNO;
    }
    return IDOK;
}

// "Text files\0*.txt;*.log\0All\0*\0\0" → "Text files (*.txt *.log)", "All (*)".
QStringList nameFilters(LPCSTR filter) {
    QStringList out;
    if (filter == nullptr) {
        return out;
    }
    const char* p = filter;
    // Parses pairs of description and patterns until the empty string after the list. A
    // description with no pattern string after it ends parsing, and that entry is dropped.
    while (*p != 0) {
        QString description = QString::fromUtf8(p);
        p += std::strlen(p) + 1;
        if (*p == 0) {
            break;
        }
        QString patterns = QString::fromUtf8(p).replace(QLatin1Char(';'), QLatin1Char(' '));
        p += std::strlen(p) + 1;
        out << description + QStringLiteral(" (") + patterns + QStringLiteral(")");
    }
    return out;
}

BOOL fileName(OPENFILENAMEA* record, bool save) {
    t_dialogError = 0;
    // The caller must provide a non-empty buffer; this early FALSE leaves the extended error at
    // zero.
    if (record == nullptr || record->lpstrFile == nullptr || record->nMaxFile == 0) {
        return FALSE;
    }
    std::string chosen;
    // The 1-based index goes in as the preselected filter, and the one left selected comes back.
    DWORD index = record->nFilterIndex;
    if (!runFileDialog(*record, save, chosen, index)) {
        return FALSE;
    }
    // Written back before the size check, so the index is updated even when the path is refused.
    record->nFilterIndex = index;
    // The terminator must fit too: with nMaxFile 10, a 9-character path is copied and a
    // 10-character one fails.
    if (chosen.size() + 1 > record->nMaxFile) {
        t_dialogError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::memcpy(record->lpstrFile, chosen.c_str(), chosen.size() + 1);
    return TRUE;
}

} // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (!isGuiThread()) {
        // With no GUI thread yet, only the main thread can create the application. When it
        // succeeds, this thread becomes the GUI thread and falls through to show the box itself.
        if (!hasGuiThread()) {
            // The main thread may still make the application; other threads may not.
            if (!ensureApplication(nullptr, nullptr)) {
                return consoleBox(text, caption, type);
            }
        } else {
            int r = 0;
            // Re-enters on the GUI thread, where isGuiThread holds. If the call is dropped without
            // running, the answer goes to the console instead.
            if (!callOnGui([&] { r = MessageBoxA(owner, text, caption, type); })) {
                return consoleBox(text, caption, type);
            }
            return r;
        }
    }
    // Qt fell back to the offscreen platform, so a box could never be seen.
    if (isFallbackPlatform()) {
        return consoleBox(text, caption, type);
    }
    return showBox(owner, text, caption, type);
}

BOOL GetOpenFileNameA(OPENFILENAMEA* record) {
    return fileName(record, false);
}

BOOL GetSaveFileNameA(OPENFILENAMEA* record) {
    return fileName(record, true);
}

DWORD CommDlgExtendedError() {
    return t_dialogError;
}

bool runFileDialog(const OPENFILENAMEA& record, bool save, std::string& chosen,
                   DWORD& filterIndex) {
    // Qt widgets may only be made on the GUI thread, so other threads get false, as for a
    // cancelled dialog.
    if (!isGuiThread()) {
        return false;
    }
    QFileDialog dialog(widgetOf(record.hwndOwner),
                       QString::fromUtf8(record.lpstrTitle != nullptr ? record.lpstrTitle : ""));
    // The same dialog on every desktop, and one a test can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Overwrite is confirmed only when saving with OFN_OVERWRITEPROMPT set.
    dialog.setOption(QFileDialog::DontConfirmOverwrite,
                     !save || (record.Flags & OFN_OVERWRITEPROMPT) == 0);
    QStringList filters = nameFilters(record.lpstrFilter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // The record's index is 1-based. Zero or an index beyond the list leaves Qt's default
        // filter selected.
        int i = static_cast<int>(filterIndex) - 1;
        if (i >= 0 && i < filters.size()) {
            dialog.selectNameFilter(filters[i]);
        }
    }
    if (record.lpstrInitialDir != nullptr && *record.lpstrInitialDir != 0) {
        dialog.setDirectory(QString::fromUtf8(record.lpstrInitialDir));
    }
    if (record.lpstrFile != nullptr && *record.lpstrFile != 0) {
        dialog.selectFile(QString::fromUtf8(record.lpstrFile));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    chosen = dialog.selectedFiles().first().toUtf8().toStdString();
    // The selected filter is mapped back to its 1-based position. If it is not in the list,
    // filterIndex keeps the value passed in.
    int selected = filters.indexOf(dialog.selectedNameFilter());
    if (selected >= 0) {
        filterIndex = static_cast<DWORD>(selected + 1);
    }
    return true;
}

} // namespace kvw
