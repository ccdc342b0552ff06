// IEMSI auto-login: a mailbox host asks for the caller's identity with "**EMSI_IRQ8E08"; when
// the current call's entry wants IEMSI, the request is answered with an EMSI_ICI packet (user
// name, password, terminal, the entry's requests) so that the host logs the user in without
// prompts. Also the IEMSI settings dialog (program defaults, or an entry's requests).
//
// The request detector looks at received text in blocks (not byte by byte) and costs nothing
// while the call does not want IEMSI. The handshake itself reads the line on a thread of its
// own while the receive path stays idle, so the window keeps running while the host answers.
#pragma once

#include "hostdir/ph.h"

// Services from above, filled by the host directory's wiring in core/.
struct PHIEMSIHOST {
  void (*showText)(const char* text, int length);   // into the terminal (main thread)
  int (*emulationId)();                              // the active emulation, -1 none
  void (*screenSize)(LONG* columns, LONG* rows);     // the emulation's screen, 0 when none
};
void ph_IemsiSetHost(const PHIEMSIHOST* host);

// At connect, after the current-call record is filled: a call that wants IEMSI arms the
// detector and sends two ESC characters to the host.
void ph_IemsiStart();
// Received text, block by block.
void ph_IemsiReceived(const unsigned char* bytes, int count);
// Forgets a half-seen request and stops a running handshake (Stop AutoLogin, disconnect).
void ph_IemsiReset();
// Command 8477: byte 1 is the detector's login request; otherwise the IEMSI settings dialog.
int ph_IemsiCommand(UCHAR byte, void* pointer);
// The login handshake (main thread; returns at once, the answer is read on its thread).
void ph_IemsiLogin();
bool ph_IemsiRunning();
// Shutdown: stops a running handshake and waits for its thread at most ms.
void ph_IemsiEnd(ULONG ms);

// The IEMSI settings dialog 19251. entry null: the program settings IemsiUsername and
// IemsiDefault (saved on OK); else the entry's IemsiWanted and IemsiBits. True on OK.
bool ph_IemsiSettings(HWND owner, PHONEBOOK* entry);
// The terminal word the host is told for an emulation id.
const char* ph_IemsiTerminal(int emulationId);
