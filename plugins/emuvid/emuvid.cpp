// emuvid.so: the ANSI emulation (id 2), ANSI-BBS in code page 437, over the screen services
// of the host record.
//
// Options string: "[2]wrap=80" (the column after which lines wrap; 0 the screen width).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "emansi.h"
#include "emkeys.h"
#include "empage.h"
#include "emplug.h"

namespace {

// Joins the EMANSI core to the host record, with the wrap column as its one option. emu_Open
// builds the core from the parsed options and the present screen size, and emu_Close drops it;
// keys are encoded in ANSI-BBS mode and sent only in between. cols_ and rows_ hold the size last
// given to the core, so Track can tell when the screen has changed.
const std::vector<EMPAGEFIELD> kAnsiPage = {
  {"Lines wrap after column (0: the screen width)", "wrap", 3, false},
};

class EMUANSI : public EMCOREEMU<EMANSI>, public EMPAGEOWNER {
public:
  // opts_ gets the default string here because emu_Open parses it when called without options.
  EMUANSI(SSHOST* host, int id) : EMCOREEMU(host, id) { dev_QueryStdOpts(opts_); }

  void dev_SetOpts(const char* options) override {
    Parse(options);
    if (ansi_) ansi_->SetOptions(o_);
  }
  void dev_QueryOpts(char* buffer) override { std::snprintf(buffer, SS_EMUOPTS_MAX, "[%d]wrap=%d", id_, o_.wrapCol); }
  void dev_QueryStdOpts(char* buffer) override { std::snprintf(buffer, SS_EMUOPTS_MAX, "[%d]wrap=80", id_); }

  int emu_Open(const char* options) override {
    Parse(options && *options ? options : opts_);
    int cols, rows;
    ScreenSize(&cols, &rows);
    scr_.SetScreenCp(ScreenCp());
    scr_.ForgetCursor();
    // The core's constructor runs inside the Begin and End pair, after the code page is set.
    scr_.Begin();
    ansi_ = std::make_unique<EMANSI>(&scr_, cols, rows, o_);
    scr_.End();
    // Recorded so that the next Track finds no difference and does not resize a core that was just
    // built.
    cols_ = cols;
    rows_ = rows;
    return 0;
  }
  void emu_Close() override { ansi_.reset(); }

  int emu_QueryUnixName(int number, char* buffer) override {
    if (!buffer || number != 0) return 0;
    std::strcpy(buffer, "ansi");
    return 1;
  }
  int emu_ProcessKey(const KEYEVENT* key) override {
    if (!key || !ansi_) return 0;
    EMKEYMODE m;
    // The one mode set here; the others keep the defaults of EMKEYMODE.
    m.ansiBbs = true;
    std::string s = emk_Encode(*key, m);
    if (s.empty()) return 0;
    emp_SendTyped(host_, s.data(), (int)s.size());
    return 1;
  }
  int emu_SendKeyName(const char* name) override {
    KEYEVENT k;
    if (!ansi_ || !emk_FromName(name, &k)) return 0;
    // The named key takes the same path as a typed one, so both send the same bytes.
    return emu_ProcessKey(&k);
  }
  SS_DLGPROC dev_SettingsDlg(char* options) override {
    pageBuffer = options;
    return emp_PageProc;
  }
  const std::vector<EMPAGEFIELD>& PageFields() const override { return kAnsiPage; }
  int PageId() const override { return id_; }

  int emu_SetWinSize(int columns, int rows) override {
    if (ansi_) ansi_->SetSize(columns, rows);
    // Also updated while closed; emu_Open replaces both values with the real screen size.
    cols_ = columns;
    rows_ = rows;
    return 0;
  }

protected:
  const char* TermName() const override { return "ansi"; }

private:
  EMANSI* Core() override { return ansi_.get(); }
  void Track() override {
    int cols, rows;
    ScreenSize(&cols, &rows);
    // SetSize is called just on a change. ansi_ is used unchecked, so the core must be open.
    if (cols != cols_ || rows != rows_) {
      ansi_->SetSize(cols, rows);
      cols_ = cols;
      rows_ = rows;
    }
  }
  void Parse(const char* options) {
    // Values outside 0 to 250 are pulled to the nearer end: the page's three digits allow 999,
    // which becomes 250. A missing key gives 80.
    o_.wrapCol = std::clamp(emp_OptInt(options, "wrap", 80), 0, 250);
    o_.defFore = DefFore();
    o_.defBack = DefBack();
    // Written after the options are read, because emu_Open may pass opts_ itself as the input.
    std::snprintf(opts_, sizeof opts_, "[%d]wrap=%d", id_, o_.wrapCol);
  }
  std::unique_ptr<EMANSI> ansi_;
  EMANSI_OPTS o_;
  int cols_ = 80, rows_ = 24;
};

} // namespace

SS_EXPORT int emu_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  std::memcpy(names, "ANSI\0", 5);
  ids[0] = 2;
  return 1;
}

SS_EXPORT SUBSYS* emu_Initialize(SSHOST** host, int index) {
  if (!host || !*host || index != 0) return nullptr;
  return new EMUANSI(*host, 2);
}

SS_EXPORT const char* emu_DialogTemplate(int index) {
  static std::string t;
  if (index != 0) return nullptr;
  // The static string is filled once, so the pointer handed out remains valid for later calls.
  if (t.empty()) t = emp_PageTemplate(2000, "ANSI", kAnsiPage);
  return t.c_str();
}
