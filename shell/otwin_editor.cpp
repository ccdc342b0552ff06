// The built-in text editor: a plain window that edits one file as lines of bytes (shown in
// the Windows character set, written back byte for byte). Ctrl+S saves; closing with unsaved
// changes asks whether to save. It stands in when no other editor can be started.
#include "shell/otwin.h"

#include "core/tevmain.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// Edits one file held in memory as a vector of byte strings without their line ends. ot_TextEditor
// fills it through Split and hangs the EDITOR on both windows as their user pointer; ViewProc
// hands keys to Key, which changes the lines and the caret and then calls Paint, and Paint scrolls
// until the caret is in view. The vector holds at least one line and row stays inside it, which
// the indexing in Key and Paint relies on. Once the window is up, Close is what frees the EDITOR,
// so it must not be touched after a Close that went through.
struct EDITOR {
  HWND frame = nullptr, view = nullptr;
  HFONT font = nullptr;
  // Fallback cell size in pixels. Paint and the mouse code divide by both values, so neither may
  // become 0.
  LONG cw = 8, chh = 16;
  std::string file;
  std::vector<std::string> lines{std::string()};
  bool crlf = false;       // the file used CR LF line ends
  // Whether the last line is written with a line end. The default applies to a file that does not
  // exist yet.
  bool finalNewline = true;
  size_t row = 0, col = 0, top = 0, left = 0;
  bool modified = false;
  // Set by a failed Save and cleared by the next good one; Close reports 1 while it is set.
  bool saveFailed = false;
  OT_DONEFN done = nullptr;
  void* arg = nullptr;
};

// Gives nullptr until ot_TextEditor has set the pointer and again once Close has cleared it, so
// callers must test the result.
EDITOR* Of(HWND w) { return w ? (EDITOR*)os_WindowUser(w) : nullptr; }

// Cuts at each LF. "a\r\nb\r\n" sets crlf, gives "a", "b" and an empty rest after the last LF;
// that rest is dropped and kept as finalNewline instead. Empty data gives one empty line and no
// final newline, so Joined returns empty data again.
void Split(EDITOR* e, const std::string& data) {
  e->lines.clear();
  e->crlf = data.find("\r\n") != std::string::npos;
  size_t s = 0;
  while (s <= data.size()) {
    size_t n = data.find('\n', s);
    if (n == std::string::npos) {
      e->lines.push_back(data.substr(s));
      break;
    }
    std::string l = data.substr(s, n - s);
    if (e->crlf && !l.empty() && l.back() == '\r') l.pop_back();
    e->lines.push_back(l);
    s = n + 1;
  }
  e->finalNewline = !data.empty() && data.back() == '\n';
  if (e->finalNewline && e->lines.size() > 1 && e->lines.back().empty()) e->lines.pop_back();
  if (e->lines.empty()) e->lines.emplace_back();
}

std::string Joined(const EDITOR* e) {
  std::string out;
  const char* nl = e->crlf ? "\r\n" : "\n";
  for (size_t i = 0; i < e->lines.size(); i++) {
    out += e->lines[i];
    if (i + 1 < e->lines.size() || e->finalNewline) out += nl;
  }
  return out;
}

bool Save(EDITOR* e) {
  // Text that lacked a final line end gets one on saving. A single empty line is left out of this,
  // so an empty file stays empty.
  if (!e->finalNewline && !(e->lines.size() == 1 && e->lines[0].empty())) e->finalNewline = true;
  std::string data = Joined(e);
  if (!os_WriteFile(e->file.c_str(), data.data(), data.size())) {
    os_FileError(e->file.c_str(), errno, e->frame);
    e->saveFailed = true;
    return false;
  }
  e->modified = false;
  e->saveFailed = false;
  return true;
}

void Paint(EDITOR* e) {
  HWND w = e->view;
  LONG cx = 0, cy = 0;
  os_QueryClientSize(w, &cx, &cy);
  if (cx <= 0 || cy <= 0) return;
  os_SurfaceResize(w, cx, cy);
  os_SurfaceFill(w, 0, 0, cx, cy, 0xFFFFFF);
  size_t rows = (size_t)std::max<LONG>(1, cy / e->chh), cols = (size_t)std::max<LONG>(1, cx / e->cw - 1);
  // Scrolls just far enough to bring the caret back in. With 30 rows and top 0, moving to row 30
  // makes top 1.
  if (e->row < e->top) e->top = e->row;
  if (e->row >= e->top + rows) e->top = e->row - rows + 1;
  if (e->col < e->left) e->left = e->col;
  if (e->col >= e->left + cols) e->left = e->col - cols + 1;
  for (size_t r = 0; r < rows && e->top + r < e->lines.size(); r++) {
    const std::string& l = e->lines[e->top + r];
    std::u32string t;
    for (size_t i = e->left; i < l.size() && t.size() < cols; i++) {
      unsigned char c = (unsigned char)l[i];
      // A tab takes one cell like any other byte, so a column is a byte index and the caret and
      // mouse sums need no tab stops.
      t += c == '\t' ? U' ' : os_CodePageToUnicode(850, c);
    }
    if (!t.empty() && e->font) os_SurfaceText(w, e->font, 2, (LONG)r * e->chh, t.data(), t.size(), 0, 0xFFFFFF);
  }
  os_SurfaceFill(w, 2 + (LONG)(e->col - e->left) * e->cw, (LONG)(e->row - e->top) * e->chh, 2, e->chh, 0);
  os_SurfaceUpdate(w, 0, 0, cx, cy);
}

void Close(EDITOR* e, bool ask) {
  if (ask && e->modified) {
    STRING q;
    q.Printf("%s\r%s", e->file.c_str(), "Save the changes?");
    // When the save fails the window stays open and the text is kept. Answering no leaves modified
    // set, which makes the result 1.
    if (os_MessageBox(e->frame, q, OS_MB_YESNO) == OS_MBID_YES && !Save(e)) return;
  }
  int result = e->modified || e->saveFailed ? 1 : 0;
  OT_DONEFN done = e->done;
  void* arg = e->arg;
  HWND frame = e->frame;
  if (e->font) os_FontDestroy(e->font);
  // The pointers are cleared before the windows go, so messages sent while they are destroyed find
  // no EDITOR and get default handling.
  os_SetWindowUser(frame, nullptr);
  if (e->view) os_SetWindowUser(e->view, nullptr);
  os_DestroyWindow(frame);
  delete e;
  // Runs last, from copies taken above, because the EDITOR is gone by now.
  if (done) done(result, arg);
}

MRESULT Key(EDITOR* e, const KEYEVENT* k) {
  if (!k || (k->flags & OS_KEY_UP)) return 0;
  bool ctrl = k->flags & OS_KEY_CTRL;
  // Refers into the vector, so inserting or erasing lines can leave it dangling; the cases below
  // finish with it before they change the vector.
  std::string& l = e->lines[e->row];
  e->col = std::min(e->col, l.size());
  size_t page = 20;
  switch (k->vkey) {
  case OS_VK_LEFT:
    if (e->col > 0) e->col--;
    else if (e->row > 0) e->col = e->lines[--e->row].size();
    break;
  case OS_VK_RIGHT:
    if (e->col < l.size()) e->col++;
    else if (e->row + 1 < e->lines.size()) e->row++, e->col = 0;
    break;
  case OS_VK_UP:
    if (e->row > 0) e->row--;
    break;
  case OS_VK_DOWN:
    if (e->row + 1 < e->lines.size()) e->row++;
    break;
  case OS_VK_PAGEUP:
    e->row = e->row > page ? e->row - page : 0;
    break;
  case OS_VK_PAGEDOWN:
    e->row = std::min(e->lines.size() - 1, e->row + page);
    break;
  case OS_VK_HOME:
    e->col = 0;
    break;
  case OS_VK_END:
    e->col = l.size();
    break;
  case OS_VK_ENTER: {
    std::string rest = l.substr(e->col);
    l.erase(e->col);
    e->lines.insert(e->lines.begin() + (long)e->row + 1, rest);
    e->row++;
    e->col = 0;
    e->modified = true;
    break;
  }
  case OS_VK_BACKSPACE:
    if (e->col > 0) l.erase(--e->col, 1), e->modified = true;
    else if (e->row > 0) {
      // The old length of the upper line is where the two texts meet, and so where the caret
      // belongs after joining.
      size_t at = e->lines[e->row - 1].size();
      e->lines[e->row - 1] += l;
      e->lines.erase(e->lines.begin() + (long)e->row);
      e->row--;
      e->col = at;
      e->modified = true;
    }
    break;
  case OS_VK_DELETE:
    if (e->col < l.size()) l.erase(e->col, 1), e->modified = true;
    else if (e->row + 1 < e->lines.size()) {
      l += e->lines[e->row + 1];
      e->lines.erase(e->lines.begin() + (long)e->row + 1);
      e->modified = true;
    }
    break;
  case OS_VK_ESC:
    Close(e, true);
    // Leaves at once, because Close may have deleted the EDITOR and the lines after the switch use
    // it.
    return 1;
  default:
    // 19 is the control code that Ctrl+S produces.
    if (ctrl && (k->unicode == 's' || k->unicode == 'S' || k->unicode == 19)) {
      Save(e);
    } else if ((k->flags & OS_KEY_CHAR) && !ctrl && !(k->flags & OS_KEY_ALT) &&
               (k->character >= 32 || k->character == '\t')) {
      l.insert(e->col++, 1, (char)k->character);
      e->modified = true;
    } else {
      return -1;
    }
  }
  // Moving up or down can land on a shorter line; the column is cut to its length.
  e->col = std::min(e->col, e->lines[e->row].size());
  Paint(e);
  return 1;
}

MRESULT ViewProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  EDITOR* e = Of(w);
  if (e) switch (msg) {
    case WM_CHAR: return Key(e, (const KEYEVENT*)mp1);
    case WM_SIZE: Paint(e); return 0;
    case WM_BUTTON1DOWN: {
      LONG x = (LONG)(mp1 & 0xFFFF), y = (LONG)((mp1 >> 16) & 0xFFFF);
      // Clicks below the last line or right of a line's end are pulled back to the nearest valid
      // position.
      e->row = std::min(e->lines.size() - 1, e->top + (size_t)(y / e->chh));
      e->col = std::min(e->lines[e->row].size(), e->left + (size_t)std::max<LONG>(0, (x - 2) / e->cw));
      os_SetFocus(w);
      Paint(e);
      return 0;
    }
    }
  return os_DefWindowProc(w, msg, mp1, mp2);
}

MRESULT FrameProc(HWND w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  EDITOR* e = (EDITOR*)os_WindowUser(w);
  if (e && msg == WM_CLOSE) {
    Close(e, true);
    // The default handling is skipped: Close has destroyed the window itself, or keeps it open
    // after a failed save.
    return 0;
  }
  return os_DefWindowProc(w, msg, mp1, mp2);
}
} // namespace

HWND ot_TextEditor(const char* file, const char* title, OT_DONEFN done, void* arg) {
  EDITOR* e = new EDITOR;
  if (file && *file) {
    e->file = file;
  } else {
    FILENAME t(OSYS::TempDir(), "tev-edit.txt");
    e->file = t.c_str();
  }
  std::string data;
  if (os_ReadFile(e->file.c_str(), data)) {
    // A missing file is no error: the editor starts with one empty line and the file appears on
    // saving. Other read errors end here, without a call of done.
    Split(e, data);
  } else if (errno != ENOENT) {
    os_FileError(e->file.c_str(), errno);
    delete e;
    return nullptr;
  }
  STRING caption;
  caption.Printf("%s - %s", title && *title ? title : os_GetText(9285), e->file.c_str());
  e->frame = os_CreateWindow(nullptr, 0, FrameProc, OS_WS_FRAME, caption);
  if (!e->frame) {
    delete e;
    return nullptr;
  }
  os_SetWindowUser(e->frame, e);
  e->view = os_CreateWindow(e->frame, 1, ViewProc, OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_FOCUSABLE | OS_WS_FILL);
  if (e->view) os_SetWindowUser(e->view, e);
  e->font = os_FontCreate(nullptr, 16, 0, 0);
  if (e->font) {
    LONG asc = 0;
    os_FontMetrics(e->font, &e->cw, &e->chh, &asc);
    if (e->cw <= 0) e->cw = 8;
    if (e->chh <= 0) e->chh = 16;
  }
  e->done = done;
  e->arg = arg;
  os_SetWindowPos(e->frame, nullptr, 80, 80, 82 * e->cw, 30 * e->chh, OS_SWP_SIZE | OS_SWP_MOVE | OS_SWP_SHOW);
  os_ShowWindow(e->frame, true);
  os_SetFocus(e->view);
  Paint(e);
  return e->frame;
}

STRING ot_TextEditorText(HWND editor) {
  EDITOR* e = editor ? (EDITOR*)os_WindowUser(editor) : nullptr;
  return e ? STRING(Joined(e)) : STRING();
}

void ot_TextEditorClose(HWND editor, bool save) {
  EDITOR* e = editor ? (EDITOR*)os_WindowUser(editor) : nullptr;
  if (!e) return;
  // A failed save does not stop the closing here; modified stays set and done gets 1.
  if (save && e->modified && !Save(e)) {
    e->modified = true;
  }
  Close(e, false);
}
