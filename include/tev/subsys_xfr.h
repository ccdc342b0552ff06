// Transfer subsystems: the object an xfr*.so module creates for each protocol it offers. The
// transfer manager is the only caller, on the main thread; during a transfer the protocol reads
// and writes the device itself through the host record.
#pragma once

#include "tev/cmdids.h"
#include "tev/subsys.h"

#define XFR_MENUCMD_FIRST CMD_XFRMENU_FIRST // xfr_FillMenu item ids 8520..8527
#define XFR_MENUCMD_LAST CMD_XFRMENU_LAST
#define XFR_STARTSEQ_MAX 256
enum : int { XFR_RUN_DOWNLOAD = 2, XFR_RUN_UPLOAD = 3 }; // answers of xfr_MenuCommand
// Host record CheckPath (slot 73): path is a buffer of XFR_MAXPATH bytes. For a download it
// holds the receiving directory joined with the sender's name (or the sender's name alone, or
// the file the user named); on 0 it holds the full path to open, reduced to a plain name inside
// the download directory. date: seconds since 1970 UTC, 0 unknown. wantResume: none when the
// protocol cannot resume; set to 1 when the existing file is to be continued ("ab").
#define XFR_MAXPATH 4096
// Capability bits (xfr_DownloadProps, xfr_UploadProps): 2 binary mode, 4 several files,
// 8 download into a directory (the sender names the files), 16 no file name, 32 only started
// by the start sequence, 64 the start sequence is fed back into the receive stream, 128 the
// sender's names may carry directories (kept only when the user allows it).
// Progress window (slot 83) messages 2 and 3 take int* flags the protocol polls.

class SUBSYS_XFR : public SUBSYS {
public:
  // 6: upload count files (names: count zero-terminated paths); automatic is 1 when started
  //    by the protocol's start sequence. 0 on success.
  virtual int xfr_Upload(const char* options, int count, const char* const* names, int automatic) = 0;
  // 7: download (count is 1; name is the file to receive into, or none); 0 on success.
  virtual int xfr_Download(const char* options, int count, const char* name, int automatic) = 0;
  // 8: insert items (ids 8520..8527) into the transfer submenu after position pos.
  virtual void xfr_FillMenu(void* submenu, int pos) = 0;
  // 9: a menu command; called with (0, 0) first to ask whether the protocol takes commands.
  //    For an item it may answer XFR_RUN_DOWNLOAD or XFR_RUN_UPLOAD: the manager then starts
  //    that transfer with the protocol (which remembers what the item asked for).
  virtual int xfr_MenuCommand(int id, int parameter) = 0;
  // 10: download properties (bit flags).
  virtual uint32_t xfr_DownloadProps() = 0;
  // 11: upload properties (bit flags).
  virtual uint32_t xfr_UploadProps() = 0;
  // 12: the start sequence a host sends before a download, into buffer (256); its length.
  virtual int xfr_DownloadStartSeq(char* buffer, int size) = 0;
  // 13: the start sequence of an upload, into buffer (256); its length.
  virtual int xfr_UploadStartSeq(char* buffer, int size) = 0;
};

typedef int (*XFR_INTROFN)(int version, char* names, int* ids);
typedef SUBSYS_XFR* (*XFR_INITIALIZEFN)(SSHOST** host, int index);
