// Wiring of the transfer manager and the text sender into the modules that call them: the
// script commands and the receive path's start-sequence detector.
#include "comm/io.h"
#include "core/tevmain.h"
#include "display/winclip.h"
#include "hostdir/ph.h"
#include "hostdir/ph_iemsi.h"
#include "script/cmd.h"
#include "transfer/asc.h"
#include "transfer/xfer.h"

namespace {
int SendFile(const char* file, int mode, int delay) { return asc_SendFile(file, mode, delay) == 1 ? 0 : 1; }
void SendBuffer(const char* text, long length, int mode, int delay) { asc_SendBuffer(text, (LONG)length, 0, mode, delay); }
int External(bool dos, const char* command) { return dos ? xfer_DosShell(command) : xfer_Shell(command); }
// The called entry's own directories win over the program settings' (empty: none of its own).
void EntryDirs(std::string* download, std::string* upload) {
  *download = ph_QueryDownloadPath("");
  *upload = ph_QueryUploadPath("");
}
} // namespace

void term_WireTransfer() {
  xfer_Init();
  cmd_Services.transfer = xfer_ScriptTransfer;
  cmd_Services.sendFile = SendFile;
  cmd_Services.sendBuffer = SendBuffer;
  cmd_Services.externalTransfer = External;
  // Received text in blocks: the transfer start sequences, then the IEMSI login request.
  io_Host.startDetector = [](const unsigned char* bytes, int count) {
    xfer_AutoStartBlock(bytes, count);
    ph_IemsiReceived(bytes, count);
  };
  xfer_Services.entryDirs = EntryDirs;
  wc_Services.sendBuffer = asc_SendBuffer;
}
