/*
 * Sets the handles to null and the cursor inactive, then defines g_systemInfo.
 */
#include "kvbase/system/KvSystemInfo.h"

KvSystemInfo::KvSystemInfo() : instance(nullptr), currentCursor(nullptr), cursorActive(false) {}

KvSystemInfo g_systemInfo;
