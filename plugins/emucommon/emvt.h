// The VT100/VT102/VT220 state machine with the xterm extensions hosts send, and the VT52
// mode. It takes parser events, keeps cursor, pen, modes, margins, tab stops and character
// sets, and draws through an EMSCREEN. Answers to the host go to EMSCREEN::Reply.
#pragma once

#include <string>
#include <vector>

#include "emcharset.h"
#include "emparse.h"
#include "emscreen.h"

struct EMVT_OPTS {
  bool utf8 = true;           // received text is UTF-8 (then 8-bit C1 controls are not taken)
  bool c1 = false;            // 8-bit C1 controls are recognised (only without utf8)
  bool vt52Only = false;      // a VT52: ESC < does not lead to the ANSI mode
  bool winOps = false;        // window size reports and resize requests (CSI t) are honoured
  bool clipWrite = false;     // OSC 52 may write the clipboard
  int screenCp = 437;         // the screen's code page
  int defFore = 7, defBack = 0;
  std::string answerback;     // sent on ENQ; empty by default
};

// Mouse tracking modes that the host may request.
enum { EMVT_MOUSE_OFF = 0, EMVT_MOUSE_X10 = 9, EMVT_MOUSE_NORMAL = 1000, EMVT_MOUSE_BUTTON = 1002,
       EMVT_MOUSE_ANY = 1003 };

class EMVT : public EMP_SINK {
public:
  EMVT(EMSCREEN* screen, int cols, int rows, const EMVT_OPTS& opts = EMVT_OPTS());
  void Feed(const uint16_t* s, int n);
  void FeedBytes(const char* s, int n) { emp_FeedBytes(*this, s, n); } // byte strings
  void Reset();                          // power-up state (RIS)
  void SetSize(int cols, int rows);      // the screen was resized from outside
  void SetOptions(const EMVT_OPTS& o);
  const EMVT_OPTS& Options() const { return o_; }

  int Cols() const { return cols_; }
  int Rows() const { return rows_; }
  int CursorX() const { return x_; }
  int CursorY() const { return y_; }
  bool CursorVisible() const { return cursorOn_; }
  bool AppCursor() const { return appCursor_; }
  bool AppKeypad() const { return appKeypad_; }
  bool Vt52() const { return parser_.Vt52(); }
  bool NewLineMode() const { return lnm_; }
  bool BracketedPaste() const { return bracketPaste_; }
  int MouseMode() const { return mouse_; }
  bool Printing() const { return printing_; }

  // Mouse event at a cell: button 0..2, 3 release, 64/65 wheel; motion for moves.
  // Returns true when the host asked for it and a report was sent.
  bool MouseReport(int button, int col, int row, bool press, bool motion);
  // Text pasted by the user, as it is to be sent to the host (bracketed when asked for;
  // ESC and C1 controls are then removed, so the paste cannot end the bracket early).
  std::string PasteText(const char* s, int n) const;

  // parser sink
  bool Text(const uint16_t* s, int n) override;
  bool Control(int c) override;
  bool Escape(const char* inter, int ninter, int final) override;
  bool Csi(const EMP_CSI& csi) override;
  bool String(int kind, const char* data, int n, bool truncated) override;

private:
  struct SAVED {
    int x = 0, y = 0;
    EMPEN pen;
    int fore = 7, back = 0;
    bool bold = false;
    bool origin = false, wrapPending = false;
    char g[4] = {'B', 'B', 'B', 'B'};
    int gl = 0, gr = 2;
    bool valid = false;
  };
  void PutGlyphs(const EMGLYPH* g, int n);
  void PutNarrow(const EMGLYPH* g, int n);  // no double-width character on screen or in g
  void PutMixed(const EMGLYPH* g, int n);   // keeps both halves of double-width characters
  // A decoded character into out[k]; returns the glyphs out holds then.
  int AddChar(char32_t u, EMGLYPH* out, int k);
  int Combine(char32_t mark, EMGLYPH* out, int k); // a combining mark joins the character before
  void BreakUtf8();                         // a control broke off a UTF-8 sequence
  int GlyphWidth(const EMGLYPH& g) const;
  bool WideLeft(const EMCELL& c) const;
  void BlankCell(int x, int y);
  // The pair of columns x-1, x of row y after a change on one side: a half without its other
  // half is blanked (x may be 0 or cols_).
  void FixSeam(int x, int y);
  void FixRow(int y);
  void FlushPrinter(const uint16_t* s, int n, int& used);
  void Index();
  void ReverseIndex();
  void Goto(int x, int y); // absolute screen coordinates, clamped
  void GotoOrigin(int x, int y); // coordinates relative to the origin when DECOM is on
  void Sgr(const EMP_CSI& c);
  void SetMode(const EMP_CSI& c, bool on);
  void SetPrivateMode(int mode, bool on);
  void EraseDisplay(int how, bool selective);
  void EraseLine(int how, bool selective);
  void InsertLines(int n, bool del);
  void InsertChars(int n, bool del);
  void SaveCursor();
  void RestoreCursor();
  void AltScreen(bool on, bool clear, bool cursor);
  void UpdatePen();
  void Reply(const std::string& s);
  void Designate(int g, int final, const char* inter, int ninter);
  void DeviceStatus(const EMP_CSI& c);
  void RequestSetting(const char* data, int n);
  void ModeReport(int mode, bool priv);
  void Vt52Escape(int final);
  void ColumnMode(bool wide);
  void PrintScreen(int from, int to);
  void TabClear(int how);
  void ShowCursor();
  std::string SgrText() const;

  EMSCREEN* scr_;
  EMPARSER parser_;
  EMVT_OPTS o_;
  int cols_, rows_;
  int x_ = 0, y_ = 0;
  bool wrapPending_ = false;
  int top_ = 0, bot_ = 0;
  EMPEN pen_;
  int fore_ = 7, back_ = 0; // logical colours (0..255); pen_ holds what the cells get
  bool bold_ = false;
  uint16_t attr_ = 0;       // attributes besides bold
  bool origin_ = false, autowrap_ = true, insert_ = false, lnm_ = false;
  bool appCursor_ = false, appKeypad_ = false, cursorOn_ = true, reverse_ = false;
  bool bracketPaste_ = false, mouseSgr_ = false, wide_ = false, alt_ = false;
  bool vt52Graphics_ = false;
  int mouse_ = 0;
  char g_[4] = {'B', 'B', 'B', 'B'};
  int gl_ = 0, gr_ = 2, ss_ = -1;
  std::vector<uint8_t> tabs_;
  SAVED saved_, savedAlt_;
  std::vector<EMCELL> mainScreen_;
  std::vector<EMCELL> altScreen_; // what the alternate screen held when it was left
  EMUTF8 utf8_;
  EMGLYPH last_{' ', 0};
  bool printing_ = false;
  int prMatch_ = 0; // bytes of the printer-off sequence matched so far
  std::vector<EMGLYPH> run_;
  const EMGLYPH* page_ = nullptr; // the page table of pageCp_
  int pageCp_ = -1;
  bool wideSeen_ = false; // a double-width character was written: edits keep pairs whole
};
