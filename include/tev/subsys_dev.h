// Device subsystems: the object a dev*.so module creates for each device it offers. Device I/O
// is the only caller; it runs open, close and write on the main thread and read on its reader
// thread, so dev_Close must make a blocked dev_Read return.
#pragma once

#include "tev/cmdids.h"
#include "tev/subsys.h"

struct KEYEVENT; // key event record of key processing

#define DEV_MENUCMD_FIRST CMD_DEVMENU_FIRST // dev_FillMenu item ids 8500..8507
#define DEV_MENUCMD_LAST CMD_DEVMENU_LAST

class SUBSYS_DEV : public SUBSYS {
public:
  // 6: open with an options string; 0 on success, else an error number (no I/O afterwards).
  virtual int dev_Open(const char* options) = 0;
  // 7: close; also makes a dev_Read blocked on another thread return at once.
  virtual void dev_Close() = 0;
  // 8: bytes ready to read now, 0 if none (or unknown).
  virtual int dev_NumAvail() = 0;
  // 9: carrier: nonzero while connected, 0 when not, -1 when the device cannot tell.
  virtual int dev_QueryCarrier() = 0;
  // 10: line speed in bits per second.
  virtual long dev_QueryBaud() = 0;
  // 11: appends the device's report for the IO-STATUS screen to buffer (4096 bytes in all).
  virtual void dev_StatusText(char* buffer) = 0;
  // 12: send a break.
  virtual void dev_SendBreak() = 0;
  // 13: write count bytes (blocking until taken).
  virtual void dev_Write(const unsigned char* bytes, int count) = 0;
  // 14: read up to *count bytes, blocking until at least one arrives or the device closes;
  //     0 on success with *count set to the bytes read (0 allowed), nonzero on error or close.
  virtual int dev_Read(unsigned char* buffer, int* count) = 0;
  // 15: dial a number; nonzero when dialing was started.
  virtual int dev_Dial(const char* number) = 0;
  // 16: initialise the line (flag 1 when the user asked, 0 when automatic); nonzero on success.
  virtual int dev_InitDevice(int userAsked) = 0;
  // 17: hang up.
  virtual void dev_Hangup() = 0;
  // 18: answer incoming calls on/off; nonzero when honoured.
  virtual int dev_AcceptCalls(int on) = 0;
  // 19: a transfer starts (mode 0 text-like, 1 binary).
  virtual void dev_BeginTransfer(int mode) = 0;
  // 20: the transfer ended.
  virtual void dev_EndTransfer() = 0;
  // 21: insert up to 8 items (ids 8500..8507) into the device submenu after position pos.
  virtual void dev_FillMenu(void* submenu, int pos) = 0;
  // 22: one of the items inserted by dev_FillMenu was chosen.
  virtual void dev_MenuCommand(int id) = 0;
  // 23: a key event; nonzero when the device consumed it.
  virtual int dev_ProcessKey(const KEYEVENT* key) = 0;
  // 24: a command text; writes a reply (shorter than size) into result, "OK" when done.
  virtual void dev_Control(const char* command, char* result, int size) = 0;
  // 25: give up a connect in progress; nonzero on success.
  virtual int dev_CancelConnect() = 0;
};

// Entry points of a device module.
typedef int (*DEV_INTROFN)(int version, char* names, int* ids);
typedef SUBSYS_DEV* (*DEV_INITIALIZEFN)(SSHOST** host, int index);
