// xfrdemo.so: a small transfer protocol of the tests (id 6, "Demo"). It moves files over the
// device through the host record only (file access, path check, progress window), as a real
// protocol plug-in does. The line protocol, spoken by tests/transfer/peer.py on the far side:
//   download: we send "R"; the sender sends per file "F" name NUL size NUL date NUL, we answer
//   "K" (send) or "S" (skip); then chunks of up to 1024 bytes, each answered "K", "S" (skip the
//   rest of this file) or "A" (abort); "Z" ends the batch.
//   upload: the same with the roles swapped, started by our first "F".
// Options (after "[6]"): d download into a directory, p names carry directories, r resume,
// b binary, m several files.
#include <cstdio>
#include <cstring>
#include <string>

#include "tev/sshost.h"
#include "tev/subsys_xfr.h"

// The Transfer menu is edited through the program's own menu service, as device modules do.
typedef struct os_menu_* HMENU;
bool os_MenuInsertItem(HMENU menu, int pos, uint32_t id, const char* text) __attribute__((weak));

namespace {
const int kChunk = 1024;
int menuCommands = 0; // how often the protocol's own menu item was chosen

class DEMO : public SUBSYS_XFR {
public:
  explicit DEMO(SSHOST** h) : host_(h) {}
  void dev_SetOpts(const char* o) override { opts_ = o ? o : ""; }
  void dev_QueryOpts(char* b) override { snprintf(b, SS_XFROPTS_MAX, "%s", opts_.c_str()); }
  void dev_QueryStdOpts(char* b) override { snprintf(b, SS_XFROPTS_MAX, "[6]"); }
  void dev_QueryInfo(char* b) override { snprintf(b, 128, "Demo"); }
  SS_DLGPROC dev_SettingsDlg(char*) override { return nullptr; }

  int xfr_Upload(const char* options, int count, const char* const* names, int) override {
    Use(options);
    SSHOST* h = *host_;
    abort_ = skip_ = 0;
    h->TransferWin(0, (intptr_t)"Demo Upload");
    h->TransferWin(1, 0);
    h->TransferWin(2, (intptr_t)&abort_);
    h->TransferWin(3, (intptr_t)&skip_);
    h->TransferWin(14, 5);
    int rc = 0;
    for (int i = 0; i < count && rc == 0; i++) {
      char path[XFR_MAXPATH];
      snprintf(path, sizeof path, "%s", names[i]);
      if (h->CheckPath(path, 0, nullptr, 0) != 0) continue;
      FILE* f = h->tap_fopen(path, "rb");
      if (!f) {
        h->TransferWin(11, (intptr_t)"\x1bRcannot open the file");
        continue;
      }
      h->tap_fseek(f, 0, SEEK_END);
      long size = h->tap_ftell(f);
      h->tap_fseek(f, 0, SEEK_SET);
      h->TransferWin(7, (intptr_t)path);
      h->TransferWin(8, size);
      const char* base = strrchr(path, '/');
      std::string head = std::string("F") + (base ? base + 1 : path) + '\0' + std::to_string(size) + '\0' + "0" + '\0';
      h->Write((const unsigned char*)head.data(), (int)head.size());
      int a = Answer();
      long done = 0;
      while (a == 'K' && done < size) {
        char buf[kChunk];
        size_t n = h->tap_fread(buf, 1, sizeof buf, f);
        if (n == 0) break;
        h->Write((const unsigned char*)buf, (int)n);
        done += (long)n;
        h->TransferWin(10, done);
        a = Answer();
      }
      h->tap_close(f);
      if (a == 'A' || a < 0) rc = 1;
      h->TransferWin(12, a == 'K' && done == size ? done : 0);
      if (a == 'K' && done == size) h->AfterTransfer(path, 0);
    }
    h->Write((const unsigned char*)"Z", 1);
    h->TransferWin(13, 0);
    return rc;
  }

  int xfr_Download(const char* options, int, const char* name, int) override {
    Use(options);
    SSHOST* h = *host_;
    abort_ = skip_ = 0;
    h->TransferWin(0, (intptr_t)"Demo Download");
    h->TransferWin(1, 0);
    h->TransferWin(2, (intptr_t)&abort_);
    h->TransferWin(3, (intptr_t)&skip_);
    h->TransferWin(14, 6);
    h->Write((const unsigned char*)"R", 1);
    int rc = 0;
    for (;;) {
      int c = h->GetChar(10000);
      if (c == 'Z') break;
      if (c != 'F') {
        rc = 2;
        break;
      }
      std::string sent = Field(), size = Field(), date = Field();
      char path[XFR_MAXPATH];
      if (!name) snprintf(path, sizeof path, "%s", sent.c_str());
      else if (Has('d')) snprintf(path, sizeof path, "%s%s", name, sent.c_str());
      else snprintf(path, sizeof path, "%s", name);
      int want = 0;
      int ok = h->CheckPath(path, atol(date.c_str()), Has('r') ? &want : nullptr, 1);
      long total = atol(size.c_str());
      h->TransferWin(7, (intptr_t)path);
      h->TransferWin(8, total);
      FILE* f = ok == 0 ? h->tap_fopen(path, want ? "ab" : "wb") : nullptr;
      if (ok == 0 && !f) h->TransferWin(11, (intptr_t)"\x1bRcannot write the file");
      long skipBytes = f && want ? h->tap_ftell(f) : 0;
      if (!f) {
        h->Write((const unsigned char*)"S", 1);
        h->TransferWin(12, 0);
        continue;
      }
      h->Write((const unsigned char*)"K", 1);
      long done = 0;
      bool finished = total == 0;
      while (done < total) {
        char buf[kChunk];
        int n = (int)(total - done < kChunk ? total - done : kChunk);
        int got = 0;
        while (got < n) {
          int b = h->GetChar(3000);
          if (b > 255) break;
          buf[got++] = (char)b;
        }
        if (got < n) {
          h->TransferWin(11, (intptr_t)"\x1bRtimeout");
          rc = abort_ ? 1 : 3; // a lost line cancels through the abort flag
          break;
        }
        long from = done < skipBytes ? (skipBytes - done < n ? skipBytes - done : n) : 0;
        if (from < n && h->tap_fwrite(buf + from, 1, (size_t)(n - from), f) != (size_t)(n - from)) {
          h->TransferWin(11, (intptr_t)"\x1bRwrite failed");
          h->Write((const unsigned char*)"A", 1);
          rc = 4;
          break;
        }
        done += n;
        h->TransferWin(10, done);
        if (abort_) {
          h->Write((const unsigned char*)"A", 1);
          rc = 1;
          break;
        }
        if (skip_) {
          skip_ = 0;
          h->Write((const unsigned char*)"S", 1);
          break;
        }
        h->Write((const unsigned char*)"K", 1);
        if (done == total) finished = true;
      }
      h->tap_close(f);
      if (!finished) remove(path);
      h->TransferWin(12, finished ? done : 0);
      if (finished) h->AfterTransfer(path, 1);
      if (rc) break;
    }
    h->TransferWin(13, 0);
    return rc;
  }

  void xfr_FillMenu(void* submenu, int pos) override {
    if (os_MenuInsertItem && submenu) os_MenuInsertItem((HMENU)submenu, pos + 1, XFR_MENUCMD_FIRST, "Demo &Settings");
    if (os_MenuInsertItem && submenu) os_MenuInsertItem((HMENU)submenu, pos + 2, XFR_MENUCMD_FIRST + 1, "Demo &Fetch");
  }
  int xfr_MenuCommand(int id, int) override {
    if (id == XFR_MENUCMD_FIRST) menuCommands++;
    if (id == XFR_MENUCMD_FIRST + 1) return XFR_RUN_DOWNLOAD; // the manager runs a download
    return 1; // takes commands
  }
  uint32_t xfr_DownloadProps() override {
    return 2u | (Has('d') ? 8u : 0) | (Has('p') ? 128u : 0) | (Has('n') ? 16u : 0);
  }
  uint32_t xfr_UploadProps() override { return 2u | (Has('m') ? 4u : 0); }
  int xfr_DownloadStartSeq(char* b, int size) override { return Seq(b, size, "\x01" "DEMO-SEND\x02"); }
  int xfr_UploadStartSeq(char* b, int size) override { return Seq(b, size, "\x01" "DEMO-RECV\x02"); }

private:
  static int Seq(char* b, int size, const char* s) {
    int n = (int)strlen(s);
    if (n > size) return 0;
    memcpy(b, s, (size_t)n);
    return n;
  }
  void Use(const char* o) {
    if (o && *o) opts_ = o;
  }
  bool Has(char c) const {
    size_t from = opts_.find(']');
    return opts_.find(c, from == std::string::npos ? 0 : from + 1) != std::string::npos;
  }
  int Answer() {
    int c = (*host_)->GetChar(10000);
    return c > 255 ? -1 : c;
  }
  std::string Field() {
    std::string s;
    for (int i = 0; i < XFR_MAXPATH * 2; i++) {
      int c = (*host_)->GetChar(10000);
      if (c == 0 || c > 255) break;
      s += (char)c;
    }
    return s;
  }
  SSHOST** host_;
  std::string opts_ = "[6]";
  int abort_ = 0, skip_ = 0;
};
} // namespace

SS_EXPORT int xfr_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  strcpy(names, "Demo");
  ids[0] = 6;
  return 1;
}

// Test access: how often the menu item was chosen.
SS_EXPORT int demo_MenuCommands() { return menuCommands; }

SS_EXPORT SUBSYS_XFR* xfr_Initialize(SSHOST** host, int index) { return index == 0 ? new DEMO(host) : nullptr; }
