// xfrpkt.so: the packet protocol Kermit (id 4).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kermit.h"
#include "xpage.h"
#include "tev/osplug.h"
#include "tev/sshost.h"
#include "tev/subsys_xfr.h"

namespace {
// Offers a file transfer protocol to the host program as a plugin: exported functions check the
// interface version, supply the settings dialog and create one protocol object for a host. Each
// transfer wraps that host in a fresh XIO and uses the options of the call, or the stored ones if
// the call brings none. The menu's server requests do no transfer themselves. They leave a pending
// request, which the next download takes up and clears. One field table feeds both the settings
// page and the dialog template.
const char kStd[] = "[4]L=4096 W=16";
const std::vector<XPFIELD> kFields = {
    {"Longest packet we take (up to 9024; above 94: long packets)", "L", false, 0, 9024},
    {"Sliding window in packets (1 to 31)", "W", false, 1, 31},
    {"Block check (1, 2 or 3: CRC)", "C", false, 1, 3},
    {"Time-out for the other side's packets in seconds", "T", false, 1, 60},
    {"7-bit line: 8th-bit prefixing, parity stripped", "7BIT", true, 0, 0},
    {"Minimal control prefixing (8-bit clean links only)", "MIN", true, 0, 0},
    {"Ask the receiver to continue its partial copy", "R", true, 0, 0},
    {"Streaming on reliable links (an error ends the transfer)", "STREAM", true, 0, 0},
};

class Kermit : public SUBSYS_XFR, public XPAGEOWNER {
public:
  explicit Kermit(SSHOST* host) : host_(host) { snprintf(opts_, sizeof opts_, "%s", kStd); }
  const std::vector<XPFIELD>& PageFields() const override { return kFields; }
  int PageId() const override { return 4; }
  void dev_SetOpts(const char* options) override {
    // A null pointer leaves the current options in place, while an empty text replaces them.
    if (options) snprintf(opts_, sizeof opts_, "%s", options);
  }
  void dev_QueryOpts(char* buffer) override { snprintf(buffer, SS_XFROPTS_MAX, "%s", opts_); }
  void dev_QueryStdOpts(char* buffer) override { snprintf(buffer, SS_XFROPTS_MAX, "%s", kStd); }
  void dev_QueryInfo(char* buffer) override { snprintf(buffer, 128, "Kermit (long packets, windows)"); }
  SS_DLGPROC dev_SettingsDlg(char* options) override {
    // The page must know the caller's option text before its procedure runs, so the buffer is
    // handed over first.
    pageBuffer = options;
    return xpage_Proc;
  }
  int xfr_Upload(const char* options, int count, const char* const* names, int) override {
    if (count <= 0 || !names) return 1;
    XIO x;
    x.host = host_;
    return km_Send(&x, options && *options ? options : opts_, count, names);
  }
  // A server command chosen from the menu runs as the next download the manager starts.
  int xfr_Download(const char* options, int, const char* name, int) override {
    XIO x;
    x.host = host_;
    const char* o = options && *options ? options : opts_;
    // Only a request the manager acted on at once: one whose start failed does not linger.
    Pending p = xio_Now() - pendingAt_ < 5000 ? pending_ : NONE;
    // Cleared whatever its age, so a request serves one download at most. A request stamped 1000
    // still counts at 5999 and has lapsed at 6000.
    pending_ = NONE;
    if (p == FINISH || p == BYE) return km_Generic(&x, o, p == BYE ? 'L' : 'F');
    // Without a pending GET the last argument is null, so a name left in get_ from an earlier
    // request has no effect.
    return km_Receive(&x, o, name, p == GET ? get_ : nullptr);
  }
  void xfr_FillMenu(void* submenu, int pos) override {
    if (!os_MenuInsertItem || !submenu) return;
    static const char* const items[] = {"Kermit &Get from Server...", "Kermit &Send to Server...",
                                        "Kermit &Finish Server", "Kermit &Bye (log out the server)"};
    // With pos 3 the items land at 4 to 7, in order; a negative pos passes -1 for each. The order
    // must match the cases in xfr_MenuCommand.
    for (int i = 0; i < 4; i++)
      os_MenuInsertItem((HMENU)submenu, pos < 0 ? -1 : pos + 1 + i, XFR_MENUCMD_FIRST + (ULONG)i, items[i]);
  }
  // (0, 0): yes. Otherwise what the manager is to run: XFR_RUN_DOWNLOAD, XFR_RUN_UPLOAD or 0.
  int xfr_MenuCommand(int id, int) override {
    switch (id - XFR_MENUCMD_FIRST) {
    case 0: {
      // Sized like get_, so the later copy cannot cut the name. A cancelled or empty entry returns
      // before ask() and leaves any pending request alone.
      char buf[sizeof get_] = "";
      if (!host_->EntryDlg || !host_->EntryDlg("File name (wildcards allowed) to get from the Kermit server:", buf,
                                               sizeof buf, 0) || !buf[0])
        return 0;
      snprintf(get_, sizeof get_, "%s", buf);
      return ask(GET);
    }
    case 1: return XFR_RUN_UPLOAD; // a server takes an ordinary send
    case 2: return ask(FINISH);
    case 3: return ask(BYE);
    default: return id == 0 ? 1 : 0;
    }
  }
  // Binary; several files up; downloads into a directory (the sender names the files).
  uint32_t xfr_DownloadProps() override { return 2 | 8; }
  uint32_t xfr_UploadProps() override { return 2 | 4; }
  int xfr_DownloadStartSeq(char*, int) override { return 0; }
  int xfr_UploadStartSeq(char*, int) override { return 0; }

private:
  enum Pending { NONE, GET, FINISH, BYE };
  // Finish and bye also answer with a download run, because xfr_Download is where pending requests
  // are carried out.
  int ask(Pending p) {
    pending_ = p;
    pendingAt_ = xio_Now();
    return XFR_RUN_DOWNLOAD;
  }
  SSHOST* host_;
  char opts_[SS_XFROPTS_MAX];
  Pending pending_ = NONE;
  int64_t pendingAt_ = 0;
  char get_[80] = "";
};
} // namespace

SS_EXPORT int xfr_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  // Seven bytes: the six letters and the closing NUL.
  memcpy(names, "Kermit", 7);
  ids[0] = 4;
  return 1;
}

SS_EXPORT const char* xfr_DialogTemplate(int index) {
  // Static, so the returned pointer stays valid after the call; the text is built once, on first
  // use.
  static const std::string t = xpage_Template(2000, "Kermit", kFields);
  return index == 0 ? t.c_str() : nullptr;
}

SS_EXPORT SUBSYS_XFR* xfr_Initialize(SSHOST** host, int index) {
  if (index != 0 || !host) return nullptr;
  return new Kermit(*host);
}
