#ifndef KVBASE_SYSTEM_KVSYSTEMINFO_H
#define KVBASE_SYSTEM_KVSYSTEMINFO_H

#include "kvbase/core/KvHashtable.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/system/KvDisplayDevice.h"
#include "kvbase/system/KvTimeZone.h"

class KvFont;

using KvDisplayDeviceTable = KvHashtable<KvULong, KvDisplayDevice, KvULong, const KvDisplayDevice&>;

// What start-up learned about the running program and the machine. The library owns the one
// instance, g_systemInfo: empty (UTC zone, no devices) until KvSystem::startup fills it, and
// read-only afterwards.
class KvSystemInfo {
public:
    KvSystemInfo();

    // Module handle of the program; null for console programs.
    void* getInstance() const { return instance; }
    const KvString& getCommandLine() const { return commandLine; }
    const KvString& getProgramName() const { return programName; }
    // Directory of the executable, without a trailing separator.
    const KvString& getProgramDirectory() const { return programDirectory; }
    // Full path of the executable.
    const KvString& getProgramFilename() const { return programFilename; }
    const KvTimeZone& getLocalTimeZone() const { return localTimeZone; }
    const KvDisplayDevice& getPrimaryDisplayDevice() const { return primaryDisplayDevice; }
    const KvDisplayDeviceTable& getDisplayDevices() const { return displayDevices; }
    void* getCurrentCursorHandle() const { return currentCursor; }
    // The controls' font, made by the GUI start-up: "MS Sans Serif", 8 pt, weight 400. Defined
    // in kvbase_gui; empty (no font) before that start-up.
    const KvFont& getDefaultFont() const;

private:
    friend class KvSystem;

    void* instance;
    KvString commandLine;
    KvString programName;
    KvString programDirectory;
    KvString programFilename;
    KvTimeZone localTimeZone;
    KvDisplayDevice primaryDisplayDevice;
    KvDisplayDeviceTable displayDevices;
    void* currentCursor;
    bool cursorActive;
};

extern KvSystemInfo g_systemInfo;

#endif
