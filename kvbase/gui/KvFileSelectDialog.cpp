/*
 * Drives the open and save file dialogs through one OPENFILENAMEA record that the object keeps
 * between calls. The constructor fills its fixed fields, and the setters store the filter, initial
 * name and path in members. show then points the record at the members' buffers, runs the dialog
 * and saves the working directory before restoring it afterwards. Only a confirmed dialog changes
 * filename and the filter index.
 */
#include "kvbase/gui/KvFileSelectDialog.h"

#include <cstring>
#include <string>

#include "kvbase/gui/KvWindowContext.h"
#include "kvbase/gui/platform/KvwDialogs.h"
#include "kvbase/system/KvSystem.h"

namespace {

const KvULong FileBufferSize = 1024;

// The length of a double-zero-terminated list, both final zeros included.
KvULong filterLength(const char* filter) {
    // Walks entry by entry. For "A\0*.a\0\0" p stops on the zero at offset 6, so the result is 7.
    const char* p = filter;
    while (*p != 0) {
        p += std::strlen(p) + 1;
    }
    return static_cast<KvULong>(p - filter) + 1;
}

} // namespace

KvFileSelectDialog::KvFileSelectDialog() : KvFileSelectDialog(nullptr, nullptr) {}

KvFileSelectDialog::KvFileSelectDialog(KvWindowContext* owner, const char* filterList)
    : owner(owner), filename(FileBufferSize) {
    // Zeroes every field not set below, including the optional pointers.
    std::memset(&record, 0, sizeof record);
    record.lStructSize = sizeof record;
    // Filter indexes are 1-based, so the first filter starts selected.
    record.nFilterIndex = 1;
    record.nMaxFile = FileBufferSize;
    record.nMaxFileTitle = 512;
    setExtension(filterList);
}

void KvFileSelectDialog::setExtension(const char* filterList) {
    if (filterList == nullptr || *filterList == 0) {
        filter.clear();
        record.lpstrFilter = nullptr;
        return;
    }
    // The explicit length keeps the embedded zeros, which a plain copy would stop at. lpstrFilter
    // points into the member, so it stays valid until the next setExtension.
    filter.assign(filterList, filterLength(filterList));
    record.lpstrFilter = filter.c_str();
}

void KvFileSelectDialog::setInitialFilename(const char* name) {
    filename = name != nullptr ? name : "";
}

void KvFileSelectDialog::setInitialPath(const char* path) {
    initialPath = path != nullptr ? path : "";
}

bool KvFileSelectDialog::showOpenDialog(const char* title) {
    return show(title, OFN_SHAREAWARE, false);
}

bool KvFileSelectDialog::showSaveDialog(const char* title) {
    return show(title, OFN_SHAREAWARE | OFN_OVERWRITEPROMPT, true);
}

bool KvFileSelectDialog::show(const char* title, DWORD flags, bool save) {
    record.hwndOwner = KvSystem::getContextWindowHandle(owner);
    // Read anew on each show, so the record follows whatever buffer filename holds now.
    record.lpstrFile = reinterpret_cast<char*>(filename.getBuf());
    record.nMaxFile = filename.getBufLength();
    record.lpstrTitle = title;
    // An empty path passes null and leaves the starting directory to the dialog.
    record.lpstrInitialDir = initialPath.isEmpty() ? nullptr : initialPath.c_str();
    record.Flags = flags;
    KvString cwd;
    KvSystem::getCurrentDirectory(cwd);
    std::string chosen;
    // The index goes in as the current selection and comes back as the user's choice.
    DWORD index = record.nFilterIndex;
    bool confirmed = kvw::runFileDialog(record, save, chosen, index);
    KvSystem::setCurrentDirectory(cwd);
    // Cancelled: filename and the filter index keep their earlier values.
    if (!confirmed) {
        return false;
    }
    record.nFilterIndex = index;
    // Paths are not cut to the old buffer's 1024 bytes.
    filename.assign(chosen.c_str(), static_cast<KvULong>(chosen.size()));
    return true;
}
