#ifndef KVBASE_GUI_PLATFORM_KVWIMAGELIST_H
#define KVBASE_GUI_PLATFORM_KVWIMAGELIST_H

#include "kvbase/gui/KvWinTypes.h"

class QImage;

// Image lists: images of one size, appended from bitmaps that may hold several side by side.
// GUI thread only.
namespace kvw {

HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// The index of the first image added, -1 on failure (bad bitmap, narrower than one image).
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColour);
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
// Empties the list; sizes of 0 or less fail.
BOOL ImageList_SetIconSize(HIMAGELIST list, int width, int height);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height);
// Grows with empty images or cuts the list to count.
BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count);
int ImageList_GetImageCount(HIMAGELIST list);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour);
HIMAGELIST ImageList_Duplicate(HIMAGELIST list);

// Image index of the list, for the controls that draw them.
bool imageListImage(HIMAGELIST list, int index, QImage& out);

} // namespace kvw

#endif
