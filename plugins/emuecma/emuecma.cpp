// emuecma.so: the VT220 emulation (id 1: VT100/VT102/VT220 with the xterm extensions hosts
// send) and the VT52 (id 6), over the screen services of the host record.
//
// Options string: "[id]utf8=1;c1=0;winops=0;clip=0;ab=<answer-back>".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "emkeys.h"
#include "empage.h"
#include "emplug.h"
#include "emvt.h"
#include "platform/vplat.h"

namespace {

// Joins the EMVT core to the host record: the options text becomes an EMVT_OPTS, keys become byte
// strings for the host, and mouse messages become cell reports. One class serves both terminals;
// id_ 6 takes the VT52 branches and id 1 the VT220 ones. The core in vt_ exists from emu_Open to
// emu_Close, and key, paste and mouse calls outside that span send nothing. Options set while
// closed stay in opts_, which emu_Open falls back on when it is given none.
const std::vector<EMPAGEFIELD> kVt220Page = {
  {"Received text is UTF-8", "utf8", 1, true},
  {"8-bit controls C1", "c1", 1, true},
  {"Window size reports and resizing by the host", "winops", 1, true},
  {"Clipboard writes by the host", "clip", 1, true},
  {"Answer-back text", "ab", 20, false},
};
const std::vector<EMPAGEFIELD> kVt52Page = {
  {"Received text is UTF-8", "utf8", 1, true},
  {"Window size reports and resizing by the host", "winops", 1, true},
  {"Answer-back text", "ab", 20, false},
};

class EMUVT : public EMCOREEMU<EMVT>, public EMPAGEOWNER {
public:
  // Fills opts_ with the standard options at once, so an emu_Open without options has a string to
  // parse. The base constructor must have set id_ first, as the defaults differ by id.
  EMUVT(SSHOST* host, int id) : EMCOREEMU(host, id) { dev_QueryStdOpts(opts_); }

  // ---- options ----
  void dev_SetOpts(const char* options) override {
    Parse(options);
    if (vt_) vt_->SetOptions(o_);
  }
  void dev_QueryOpts(char* buffer) override { Format(buffer); }
  void dev_QueryStdOpts(char* buffer) override {
    if (id_ == 6) std::snprintf(buffer, SS_EMUOPTS_MAX, "[6]utf8=0;winops=0;ab=");
    else std::snprintf(buffer, SS_EMUOPTS_MAX, "[%d]utf8=%d;c1=0;winops=0;clip=0;ab=", id_, emp_LocaleIsUtf8() ? 1 : 0);
  }

  // ---- life ----
  int emu_Open(const char* options) override {
    // A null or empty argument means opts_, so Parse may be reading the very buffer it rewrites at
    // its end.
    Parse(options && *options ? options : opts_);
    int cols, rows;
    ScreenSize(&cols, &rows);
    scr_.SetScreenCp(ScreenCp());
    scr_.ForgetCursor();
    // The core is built between Begin and End, so screen calls made by its constructor fall inside
    // that pair. The code page is set and the cursor forgotten before it.
    scr_.Begin();
    vt_ = std::make_unique<EMVT>(&scr_, cols, rows, o_);
    scr_.End();
    return 0;
  }
  void emu_Close() override { vt_.reset(); }

  int emu_TakesMarker(int) override { return id_ == 1; }

  // ---- names ----
  int emu_QueryUnixName(int number, char* buffer) override {
    // the 256-colour palette and Unicode cells: hosts may send all an xterm of today shows
    static const char* vt220[] = {"xterm-256color", "xterm", "vt220", "vt100"};
    if (!buffer) return 0;
    if (id_ == 6) {
      if (number != 0) return 0;
      std::strcpy(buffer, "vt52");
      return 1;
    }
    // The limit must follow the length of vt220. The longest name takes 15 bytes with its
    // terminator, which the buffer has to hold.
    if (number < 0 || number >= 4) return 0;
    std::strcpy(buffer, vt220[number]);
    return 1;
  }

  // ---- keys ----
  int emu_ProcessKey(const KEYEVENT* key) override {
    // The vt_ test must come before Mode(), which reads the core unchecked.
    if (!key || !vt_) return 0;
    std::string s = emk_Encode(*key, Mode());
    if (s.empty()) return 0;
    // A repeat count of 0 still sends the key once; a count of 3 sends the whole sequence three
    // times.
    for (int r = std::max<int>(key->repeat, 1); r > 0; r--) emp_SendTyped(host_, s.data(), (int)s.size());
    return 1;
  }
  int emu_SendKeyName(const char* name) override {
    KEYEVENT k;
    if (!vt_ || !emk_FromName(name, &k)) return 0;
    std::string s = emk_Encode(k, Mode());
    if (s.empty()) return 0;
    emp_SendTyped(host_, s.data(), (int)s.size());
    return 1;
  }
  int emu_Paste(const char* text, int length) override {
    // Outside bracketed paste mode the call returns 0 and sends nothing. A negative length means
    // the text ends at its null.
    if (!vt_ || !vt_->BracketedPaste() || !text) return 0;
    if (length < 0) length = (int)std::strlen(text);
    std::string s = vt_->PasteText(text, length);
    emp_SendTyped(host_, s.data(), (int)s.size());
    return 1;
  }

  // ---- mouse reporting: the terminal window's messages while the host asks for it ----
  int emu_HandlesMessages() override { return vt_ && vt_->MouseMode() != 0; }
  SS_MRESULT emu_WindowProc(SS_HWND window, uint32_t msg, SS_MPARAM mp1, SS_MPARAM mp2) override {
    if (vt_ && vt_->MouseMode()) {
      // Stays -1 for messages that are not mouse events; those fall through to the host's window
      // procedure.
      int button = -1;
      bool press = true, motion = false;
      switch (msg) {
        case WM_BUTTON1DOWN: button = 0; break;
        case WM_BUTTON1UP: button = 0; press = false; break;
        case WM_BUTTON2DOWN: button = 2; break;
        case WM_BUTTON2UP: button = 2; press = false; break;
        case WM_BUTTON3DOWN: button = 1; break;
        case WM_BUTTON3UP: button = 1; press = false; break;
        // Movement reports the button held down, or 3 when none is.
        case WM_MOUSEMOVE: button = held_ >= 0 ? held_ : 3; motion = true; break;
      }
      if (button >= 0) {
        int cw = 8, ch = 16;
        if (host_) host_->QueryCellSize(&cw, &ch);
        // mp1 packs pixels, x in the low 16 bits and y in the high 16. With 8 by 16 cells,
        // 0x00280014 is x 20, y 40, so column 2, row 2, counted from 0. The max keeps a cell size
        // of 0 from dividing by zero.
        int x = (int)(mp1 & 0xFFFF) / std::max(cw, 1), y = (int)((mp1 >> 16) & 0xFFFF) / std::max(ch, 1);
        if (!motion) held_ = press ? button : -1;
        vt_->MouseReport(button, x, y, press, motion);
        return 1;
      }
    }
    return host_ ? host_->TermWindowProc(window, msg, mp1, mp2) : 0;
  }

  SS_DLGPROC dev_SettingsDlg(char* options) override {
    pageBuffer = options;
    return emp_PageProc;
  }
  const std::vector<EMPAGEFIELD>& PageFields() const override { return id_ == 6 ? kVt52Page : kVt220Page; }
  int PageId() const override { return id_; }

  int emu_SetWinSize(int columns, int rows) override {
    if (vt_) vt_->SetSize(columns, rows);
    return 0; // the host resizes the screen
  }

protected:
  const char* TermName() const override { return id_ == 6 ? "vt52" : "xterm-256color"; }

private:
  // Takes the key modes from the core for each key, since the host can switch them at any time.
  // Needs a non-null vt_.
  EMKEYMODE Mode() const {
    EMKEYMODE m;
    m.appCursor = vt_->AppCursor();
    m.appKeypad = vt_->AppKeypad();
    m.vt52 = vt_->Vt52();
    m.newLine = vt_->NewLineMode();
    return m;
  }
  EMVT* Core() override { return vt_.get(); }
  // the screen may have been resized behind the emulation's back (window fitting)
  void Track() override {
    int cols, rows;
    ScreenSize(&cols, &rows);
    if (cols != vt_->Cols() || rows != vt_->Rows()) vt_->SetSize(cols, rows);
  }
  void Parse(const char* options) {
    // A missing key gets the same default as in dev_QueryStdOpts: 0 for the VT52 and for other
    // locales, 1 for the VT220 in a UTF-8 locale.
    o_.utf8 = emp_OptInt(options, "utf8", id_ == 6 || !emp_LocaleIsUtf8() ? 0 : 1) != 0;
    o_.c1 = emp_OptInt(options, "c1", 0) != 0;
    o_.winOps = emp_OptInt(options, "winops", 0) != 0;
    o_.clipWrite = id_ != 6 && emp_OptInt(options, "clip", 0) != 0;
    o_.vt52Only = id_ == 6;
    std::string ab = emp_OptValue(options, "ab", "");
    // the answer-back is sent to the host: printable characters only, and short
    std::string clean;
    for (char c : ab)
      if ((unsigned char)c >= 0x20 && (unsigned char)c < 0x7F && clean.size() < 20) clean += c;
    o_.answerback = clean;
    o_.defFore = DefFore();
    o_.defBack = DefBack();
    o_.screenCp = ScreenCp();
    // Must stay last: options may point at opts_, so everything has to be read before the
    // normalized text overwrites it.
    Format(opts_);
  }
  void Format(char* buffer) const {
    if (id_ == 6)
      std::snprintf(buffer, SS_EMUOPTS_MAX, "[6]utf8=%d;winops=%d;ab=%s", o_.utf8, o_.winOps, o_.answerback.c_str());
    else
      std::snprintf(buffer, SS_EMUOPTS_MAX, "[%d]utf8=%d;c1=%d;winops=%d;clip=%d;ab=%s", id_, o_.utf8, o_.c1,
                    o_.winOps, o_.clipWrite, o_.answerback.c_str());
  }

  std::unique_ptr<EMVT> vt_;
  EMVT_OPTS o_;
  int held_ = -1;
};

const int kIds[] = {1, 6};

} // namespace

SS_EXPORT int emu_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    // On a version mismatch the id -1 and a count of 0 are returned, and names is left untouched.
    ids[0] = -1;
    return 0;
  }
  std::memcpy(names, "VT220\0VT52\0", 11);
  ids[0] = kIds[0];
  ids[1] = kIds[1];
  return 2;
}

SS_EXPORT SUBSYS* emu_Initialize(SSHOST** host, int index) {
  // The index is the position in kIds, not the id: index 1 makes the emulation with id 6.
  if (!host || !*host || index < 0 || index > 1) return nullptr;
  return new EMUVT(*host, kIds[index]);
}

SS_EXPORT const char* emu_DialogTemplate(int index) {
  static std::string t[2];
  if (index < 0 || index > 1) return nullptr;
  // Built on first use and kept in a static string, so the returned pointer stays valid after the
  // call.
  if (t[index].empty())
    t[index] = emp_PageTemplate(2000 + index, index ? "VT52" : "VT220", index ? kVt52Page : kVt220Page);
  return t[index].c_str();
}
