// xfrpkt.so: the packet protocol Kermit (id 4).
#include <cstdio>
#include <cstring>

#include "kermit.h"
#include "tev/sshost.h"
#include "tev/subsys_xfr.h"

namespace {
const char kStd[] = "[4]L=4096 W=16";

class Kermit : public SUBSYS_XFR {
public:
  explicit Kermit(SSHOST* host) : host_(host) { snprintf(opts_, sizeof opts_, "%s", kStd); }
  void dev_SetOpts(const char* options) override {
    if (options) snprintf(opts_, sizeof opts_, "%s", options);
  }
  void dev_QueryOpts(char* buffer) override { snprintf(buffer, SS_XFROPTS_MAX, "%s", opts_); }
  void dev_QueryStdOpts(char* buffer) override { snprintf(buffer, SS_XFROPTS_MAX, "%s", kStd); }
  void dev_QueryInfo(char* buffer) override { snprintf(buffer, 128, "Kermit (long packets, windows)"); }
  SS_DLGPROC dev_SettingsDlg(char*) override { return nullptr; }
  int xfr_Upload(const char* options, int count, const char* const* names, int) override {
    if (count <= 0 || !names) return 1;
    XIO x;
    x.host = host_;
    return km_Send(&x, options && *options ? options : opts_, count, names);
  }
  int xfr_Download(const char* options, int, const char* name, int) override {
    XIO x;
    x.host = host_;
    return km_Receive(&x, options && *options ? options : opts_, name);
  }
  void xfr_FillMenu(void*, int) override {}
  int xfr_MenuCommand(int, int) override { return 0; }
  // Binary; several files up; downloads into a directory (the sender names the files).
  uint32_t xfr_DownloadProps() override { return 2 | 8; }
  uint32_t xfr_UploadProps() override { return 2 | 4; }
  int xfr_DownloadStartSeq(char*, int) override { return 0; }
  int xfr_UploadStartSeq(char*, int) override { return 0; }

private:
  SSHOST* host_;
  char opts_[SS_XFROPTS_MAX];
};
} // namespace

SS_EXPORT int xfr_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  memcpy(names, "Kermit", 7);
  ids[0] = 4;
  return 1;
}

SS_EXPORT SUBSYS_XFR* xfr_Initialize(SSHOST** host, int index) {
  if (index != 0 || !host) return nullptr;
  return new Kermit(*host);
}
