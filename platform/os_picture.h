// os_picture: what the bars of the main window ask of the toolkit beyond vplat.h: pictures
// from the compiled-in resources drawn into a window's backing image, proportional label
// fonts (face names such as "8.Helv"), tooltips, and raw resource files (dialog templates).
#pragma once

#include "platform/vplat.h"

#include <string>

// Picture resources live under resources/bitmaps/<id>.png.
bool os_PictureExists(ULONG id);
// Draws picture id scaled to cx by cy at x, y (top-left); OS_PIC_GREY draws it greyed out
// (disabled). False when there is no such picture.
enum : ULONG { OS_PIC_GREY = 1 };
bool os_SurfacePicture(HWND window, ULONG id, LONG x, LONG y, LONG cx, LONG cy, ULONG flags);

// Label fonts: "points.face" (the face "Helv" means the system's sans-serif), or a plain face.
struct os_labelfont_;
typedef os_labelfont_* HLABELFONT;
HLABELFONT os_LabelFontCreate(const char* description);
void os_LabelFontDestroy(HLABELFONT font);
// Line height and average character width in pixels.
void os_LabelFontMetrics(HLABELFONT font, LONG* height, LONG* averageWidth);
LONG os_LabelTextWidth(HLABELFONT font, const char* utf8);
// Draws text clipped to the rectangle, vertically centred; OS_LABEL_CENTER centres it
// horizontally, otherwise it starts at the left edge. Background untouched.
enum : ULONG { OS_LABEL_CENTER = 1 };
void os_SurfaceLabel(HWND window, HLABELFONT font, LONG x, LONG y, LONG cx, LONG cy,
                     const char* utf8, ULONG rgb, ULONG flags);

// The tooltip of a window ("" removes it).
void os_SetToolTip(HWND window, const char* text);
STRING os_QueryToolTip(HWND window);

// Reads a compiled-in resource file by its path under resources/ ("dialogs/19243.dlg").
bool os_ReadResource(const char* name, std::string& out);

// Num Lock and Scroll Lock (OS_LOCK_*) as far as the platform has seen their keys.
UCHAR os_QueryKeyLocks();

// Saves what the window shows, its child windows included, as a PNG file (tests, screen shots).
bool os_WindowSnapshot(HWND window, const char* pngPath);
