/*
 * Holds the class name and both style words a window is created from; a null class name is stored
 * as empty.
 */
#include "kvbase/gui/KvWindowStyle.h"

KvWindowStyle::KvWindowStyle() : style(0), styleEx(0) {}

KvWindowStyle::KvWindowStyle(const char* className, KvULong style, KvULong styleEx)
    : className(className != nullptr ? className : ""), style(style), styleEx(styleEx) {}

void KvWindowStyle::create(const char* name, KvULong newStyle, KvULong newStyleEx) {
    className = name != nullptr ? name : "";
    style = newStyle;
    styleEx = newStyleEx;
}
