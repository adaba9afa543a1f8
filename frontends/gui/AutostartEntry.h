#ifndef FRONTENDS_GUI_AUTOSTARTENTRY_H
#define FRONTENDS_GUI_AUTOSTARTENTRY_H

#include "kvbase/core/KvString.h"

// "Start with the desktop session": a Desktop Entry file in the user's autostart folder that
// runs the program with -autostart. Failures are not reported: the check box simply reads
// back as it is on disk.
class AutostartEntry {
public:
    static constexpr const char* FILE_NAME = "ostrel_gui.desktop";
    static constexpr const char* NAME = "Ostrel with PHP 5.4.3";
    static constexpr const char* ARGUMENT = "-autostart";

    // The file below `configFolder` (see WorkingFolder::userConfigFolder); "" without one.
    static KvString pathIn(const char* configFolder);

    // Whether the file exists and the entry is not switched off (Hidden=true).
    static bool isSet(const char* path);
    // Writes the entry for `program` (written beside and renamed, folder created when missing)
    // or removes the file. False when that failed.
    static bool set(const char* path, bool on, const char* program);

    // The Exec value for `program`: the path quoted, with ", `, $ and \ escaped inside the
    // quotes, then the file's own escapes (backslash doubled, line breaks and tabs as \n \r \t)
    // and % doubled, followed by -autostart.
    static KvString execValue(const char* program);
};

#endif
