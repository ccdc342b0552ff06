// Emulation subsystems: the object an emu*.so module creates for each emulation it offers.
// The emulation host is the only caller, always on the main thread. The optional operations
// (15..21) answer 0 to let the host use the screen's own service instead.
#pragma once

#include "tev/subsys.h"

struct KEYEVENT;

class SUBSYS_EMU : public SUBSYS {
public:
  // 6: open with the options string from EmulationOpts; 0 on success.
  virtual int emu_Open(const char* options) = 0;
  // 7: close.
  virtual void emu_Close() = 0;
  // 8: received 16-bit characters (bytes, or markers above 256) to interpret and draw.
  virtual void emu_StringOut(const uint16_t* text, int count) = 0;
  // 9: sequence scanner for one character; *state holds its 24-bit state; nonzero while
  //    inside an escape sequence.
  virtual int emu_ScanSequence(uint32_t* state, int ch) = 0;
  // 10: terminal type name (number selects among several) into buffer; nonzero when given.
  virtual int emu_QueryUnixName(int number, char* buffer) = 0;
  // 11: a key event; nonzero when consumed.
  virtual int emu_ProcessKey(const KEYEVENT* key) = 0;
  // 12: nonzero when the emulation handles the terminal window's messages itself (slot 13).
  virtual int emu_HandlesMessages() = 0;
  // 13: window message handler, as a window procedure.
  virtual SS_MRESULT emu_WindowProc(SS_HWND window, uint32_t msg, SS_MPARAM mp1, SS_MPARAM mp2) = 0;
  // 14: window size negotiation in pixels; nonzero when the emulation decided the size.
  virtual int emu_OfferWindow(int* width, int* height, int maxWidth, int maxHeight, int apply) = 0;
  // 15: cursor position; 0 lets the host answer.
  virtual int emu_QueryCursor(int* x, int* y) = 0;
  // 16: set the font; 0 lets the host do it.
  virtual int emu_SetFont(const char* description) = 0;
  // 17: font description into buffer; 0 lets the host answer.
  virtual int emu_QueryFont(char* buffer) = 0;
  // 18: screen text from (x, y) into buffer, *count in/out, in code page cp; 0 lets the host.
  virtual int emu_QueryString(char* buffer, int* count, int x, int y, int cp) = 0;
  // 19: cursor shape; 0 lets the host do it.
  virtual int emu_SetCursorShape(int big, int blink) = 0;
  // 20: screen size in cells (the host starts from 80 x 24); 0 lets the host answer.
  virtual int emu_QueryScreenSize(int* columns, int* rows) = 0;
  // 21: set the screen size; 0 lets the host do it.
  virtual int emu_SetWinSize(int columns, int rows) = 0;
  // 22: send a key given by its name; the result is handed back to the caller.
  virtual int emu_SendKeyName(const char* name) = 0;
  // 23: text the program itself shows (zero-terminated, 16-bit).
  virtual void emu_LocalString(const uint16_t* text) = 0;
  // 24: text to send as if typed; nonzero when handled.
  virtual int emu_FeedString(const char* text, int length) = 0;
  // 25: a marker (code above 256) arrived; nonzero passes it on with the received text.
  virtual int emu_TakesMarker(int marker) = 0;
  // 26: environment text into buffer of size bytes; returns its length.
  virtual int emu_QueryEnvironment(char* buffer, int size) = 0;
  // 27: paste text through the emulation; nonzero when handled.
  virtual int emu_Paste(const char* text, int length) = 0;
  // 28: click at cell (x, y); the result is handed back to the caller.
  virtual int emu_Click(int x, int y) = 0;
};

typedef int (*EMU_INTROFN)(int version, char* names, int* ids);
typedef SUBSYS_EMU* (*EMU_INITIALIZEFN)(SSHOST** host, int index);
