/*
 * Declares the pen handle, the SIZE and TEXTMETRICA records, and the numeric codes for DrawText
 * formats, pen styles and clip-region results, built on the integer and handle types of
 * KvWinTypes.h.
 */
#ifndef KVBASE_GUI_KVWINDRAWTYPES_H
#define KVBASE_GUI_KVWINDRAWTYPES_H

#include "kvbase/gui/KvWinTypes.h"

// The drawing types and numbers of device contexts: pens, text formats and metrics.

struct HPEN__;
using HPEN = HPEN__*;

struct SIZE {
    LONG cx;
    LONG cy;
};

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// DrawText formats.
constexpr UINT DT_TOP = 0x0000;
// DT_TOP and DT_LEFT are 0, so they are what a format means when no alignment bit is set and
// cannot be tested with a bit mask; the other DT_ values are single bits to OR together, for
// example DT_CENTER | DT_VCENTER | DT_SINGLELINE.
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;

// Region types that SelectClipRgn answers.
constexpr int RGN_ERROR = 0;
// RGN_ERROR is 0, so a zero result is a failure and any of the three region kinds is a success.
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

#endif
