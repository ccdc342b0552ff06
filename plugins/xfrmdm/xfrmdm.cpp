// xfrmdm.so: the modem protocols XModem (id 0), YModem (id 1) and ZModem (id 2).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tev/sshost.h"
#include "tev/subsys_xfr.h"
#include "xio.h"
#include "xpage.h"
#include "xymodem.h"
#include "zmodem.h"

namespace {
// One row for each protocol. The id doubles as the index into kProtos and kFields and as the
// number in the options string, so rows must stay in id order.
struct Proto {
  int id;
  const char* name;
  const char* stdOpts;
  const char* info;
  uint32_t down, up;
};
// Capability bits: 2 binary, 4 several files up, 8 download into a directory.
const Proto kProtos[] = {
    {0, "XModem", "[0]1K", "XModem (CRC, 1K)", 2, 2},
    {1, "YModem", "[1]", "YModem batch", 2 | 8, 2 | 4},
    {2, "ZModem", "[2]B=1024", "ZModem", 2 | 8, 2 | 4},
};

// The settings page of each protocol, by index.
const std::vector<XPFIELD> kFields[] = {
    {{"Send 1K blocks (the last short block goes as 128)", "1K", true, 0, 0},
     {"Receive with the 8-bit checksum instead of CRC-16", "SUM", true, 0, 0}},
    {{"Receive as YModem-g (streaming: error-free links only)", "G", true, 0, 0}},
    {{"Subpacket length when sending (32 to 8192)", "B", false, 32, 8192},
     {"Window in bytes before an acknowledgement (0: stream)", "W", false, 0, 1048576},
     {"Receive buffer to announce in bytes (0: none)", "RB", false, 0, 1048576},
     {"CRC-16 frames even when the receiver takes CRC-32", "C16", true, 0, 0},
     {"Escape every control character", "ESC", true, 0, 0},
     {"Ask the receiver to continue its partial file", "R", true, 0, 0}},
};
const char* const kTitles[] = {"XModem", "YModem", "ZModem"};

// Joins the host's transfer interface to the protocol code and to the settings page. It holds the
// current options and a table row; each transfer gets an XIO of its own on the stack.
class Modem : public SUBSYS_XFR, public XPAGEOWNER {
public:
  // The row is kept by reference, which holds because xfr_Initialize passes an element of the
  // static table.
  Modem(SSHOST* host, const Proto& p) : host_(host), p_(p) { snprintf(opts_, sizeof opts_, "%s", p.stdOpts); }
  const std::vector<XPFIELD>& PageFields() const override { return kFields[p_.id]; }
  int PageId() const override { return p_.id; }
  // Null leaves the current options alone; a longer string is cut to fit the buffer.
  void dev_SetOpts(const char* options) override {
    if (options) snprintf(opts_, sizeof opts_, "%s", options);
  }
  void dev_QueryOpts(char* buffer) override { snprintf(buffer, SS_XFROPTS_MAX, "%s", opts_); }
  void dev_QueryStdOpts(char* buffer) override { snprintf(buffer, SS_XFROPTS_MAX, "%s", p_.stdOpts); }
  void dev_QueryInfo(char* buffer) override { snprintf(buffer, 128, "%s", p_.info); }
  // Only the pointer is kept: the page reads this buffer when it opens and writes it on OK, so it
  // must stay valid until then.
  SS_DLGPROC dev_SettingsDlg(char* options) override {
    pageBuffer = options;
    return xpage_Proc;
  }

  int xfr_Upload(const char* options, int count, const char* const* names, int) override {
    XIO x;
    x.host = host_;
    // Options given with the call win for this transfer only; null or an empty string falls back
    // to the stored ones.
    const char* o = options && *options ? options : opts_;
    if (count <= 0 || !names) return 1;
    return p_.id == 2 ? zm_Send(&x, o, count, names) : xy_Send(&x, p_.id, o, count, names);
  }
  int xfr_Download(const char* options, int, const char* name, int) override {
    XIO x;
    x.host = host_;
    const char* o = options && *options ? options : opts_;
    if (p_.id == 0 && (!name || !*name)) return 1; // XModem carries no name: one is needed
    return p_.id == 2 ? zm_Receive(&x, o, name) : xy_Receive(&x, p_.id, o, name);
  }
  void xfr_FillMenu(void*, int) override {}
  int xfr_MenuCommand(int, int) override { return 0; }
  uint32_t xfr_DownloadProps() override { return p_.down; }
  uint32_t xfr_UploadProps() override { return p_.up; }
  // A host that starts sz sends ZRQINIT; one that starts rz sends ZRINIT.
  int xfr_DownloadStartSeq(char* buffer, int size) override { return seq(buffer, size, "**\x18" "B00"); }
  // The literal is split because a B directly after \x18 would be read as another hex digit. The
  // six bytes are two pads, ZDLE, B and the type in hex, here 01.
  int xfr_UploadStartSeq(char* buffer, int size) override { return seq(buffer, size, "**\x18" "B01"); }

private:
  // Copies the sequence without a closing zero and returns its length. The result is 0 for XModem
  // and YModem, and also when the buffer is too small, so a partial sequence is not handed out.
  int seq(char* buffer, int size, const char* s) {
    if (p_.id != 2) return 0;
    int n = int(strlen(s));
    if (n > size) return 0;
    memcpy(buffer, s, size_t(n));
    return n;
  }
  SSHOST* host_;
  const Proto& p_;
  char opts_[SS_XFROPTS_MAX];
};
} // namespace

// Fills names with the protocol names back to back, each with its closing zero, 21 bytes in all,
// and ids with their numbers. On a version mismatch ids[0] becomes -1 and names is not touched.
SS_EXPORT int xfr_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  char* p = names;
  for (int i = 0; i < 3; i++) {
    size_t n = strlen(kProtos[i].name) + 1;
    memcpy(p, kProtos[i].name, n);
    p += n;
    ids[i] = kProtos[i].id;
  }
  return 3;
}

SS_EXPORT const char* xfr_DialogTemplate(int index) {
  static std::string t[3];
  if (index < 0 || index >= 3) return nullptr;
  // The text is built on the first request and kept in a static string, so the returned pointer
  // stays valid after the call.
  if (t[index].empty()) t[index] = xpage_Template(2000 + index, kTitles[index], kFields[index]);
  return t[index].c_str();
}

// Takes the host pointer out of the caller's variable at once; later changes to that variable do
// not reach the object.
SS_EXPORT SUBSYS_XFR* xfr_Initialize(SSHOST** host, int index) {
  if (index < 0 || index >= 3 || !host) return nullptr;
  return new Modem(*host, kProtos[index]);
}
