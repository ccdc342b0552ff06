// Helpers shared by the vio source files (not offered outside the screen module).
#pragma once

#include "display/vio.h"

// Scope guard for the screen lock; does nothing before vio_Init created it.
class VIOLOCK {
public:
  VIOLOCK() : m_(vio.lock) { if (m_) m_->Lock(); }
  ~VIOLOCK() { if (m_) m_->Unlock(); }
  VIOLOCK(const VIOLOCK&) = delete;
  VIOLOCK& operator=(const VIOLOCK&) = delete;
private:
  FASTMUTEX* m_;
};

bool vio_HasFocus();
void vio_RemoveCursor();  // repaints the cursor cell from the cells, sets cursorHidden
void vio_DrawCursor();    // shows the cursor by the shape/blink rules
void vio_CursorOff();     // removes the cursor now, outside any remove/show pair
void vio_CursorReset();   // forgets open remove/show pairs (new screen)
void vio_PaintForget();   // drops rows that wait for their paint (the cells go)
void vio_RepaintAll();    // paints every cell (mode 4) with the cursor removed and shown again
void vio_PaintRange(LONG x, LONG y, LONG count); // mode 4, position copied
void vio_FontCacheClear();
void vio_SurfaceFit();    // grows the backing image to hold every cell
void vio_LoadColorTable();
void vio_ReloadFont();      // the current face and size for the current code page
// Stores one cell by the write rules; true when field propagation should follow.
bool vio_PutCell(LONG index, BYTE ch, USHORT attr);
// Forgets what rows y..y+n-1 of the window show (n < 0: all) after drawing other than
// vio_PaintRows, so that they are painted in full the next time.
void vio_ShownForget(LONG y, LONG n);
// Brackets the screen's own drawing into its window, so that what vio_PaintRows knows the
// window shows survives it, while drawing by anyone else makes it forget everything.
class VIODRAW {
public:
  VIODRAW();
  ~VIODRAW();
  VIODRAW(const VIODRAW&) = delete;
  VIODRAW& operator=(const VIODRAW&) = delete;
private:
  bool known_;
};
