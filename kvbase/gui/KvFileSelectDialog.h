#ifndef KVBASE_GUI_KVFILESELECTDIALOG_H
#define KVBASE_GUI_KVFILESELECTDIALOG_H

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"

class KvWindowContext;

// The open and save file dialogs. The filter is a list of description and pattern pairs, each
// ended by a zero byte, the list by a second one ("Text\0*.txt\0All\0*\0\0"); several patterns
// in one entry are separated by ";". The dialogs never change the working directory. GUI
// thread only.
class KvFileSelectDialog {
public:
    // No owner, no filter.
    KvFileSelectDialog();
    KvFileSelectDialog(KvWindowContext* owner, const char* filter);
    KvFileSelectDialog(const KvFileSelectDialog& other) = delete;
    KvFileSelectDialog& operator=(const KvFileSelectDialog& other) = delete;

    // Copied: the caller's text may go.
    void setExtension(const char* filter);
    // 1-based index of the filter the user left selected.
    KvULong getExtensionIndex() const { return record.nFilterIndex; }
    // Where the dialog starts: a name, or a path.
    void setInitialFilename(const char* name);
    // The directory the dialog starts in; every call counts.
    void setInitialPath(const char* path);
    // True when the user confirmed a file; getFilename then holds its whole path.
    bool showOpenDialog(const char* title);
    // As showOpenDialog; asks before overwriting.
    bool showSaveDialog(const char* title);
    const char* getFilename() const { return filename; }

private:
    bool show(const char* title, DWORD flags, bool save);

    OPENFILENAMEA record;
    KvWindowContext* owner;
    KvString filename;
    KvString filter;
    KvString initialPath;
};

#endif
