#ifndef KVBASE_GUI_KVWINDOWSTYLE_H
#define KVBASE_GUI_KVWINDOWSTYLE_H

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// What a window is created from: class name, window style and extended style.
class KvWindowStyle {
public:
    // Empty class name, styles 0.
    KvWindowStyle();
    KvWindowStyle(const char* className, KvULong style, KvULong styleEx);
    KvWindowStyle(const KvWindowStyle& other) = default;
    KvWindowStyle& operator=(const KvWindowStyle& other) = default;

    // Replaces all three.
    void create(const char* className, KvULong style, KvULong styleEx);

    const char* getClassName() const { return className; }
    KvULong getStyle() const { return style; }
    KvULong getStyleEx() const { return styleEx; }

private:
    KvString className;
    KvULong style;
    KvULong styleEx;
};

#endif
