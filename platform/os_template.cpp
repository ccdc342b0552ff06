// Readers of menu templates, dialog templates and WAV headers (see os_template.h). No toolkit
// and no logging here: callers report the errors, so that a fuzz target can run these alone.
#include "platform/os_template.h"

#include <cstdlib>
#include <cstring>
#include <map>

// Turns template text into menu trees and dialog item lists, and finds the samples in a WAV image.
// Both template readers pass their text to Lines, which splits each line with os_TemplateWords and
// hands the numbered statements to the reader's callback. The callback keeps the parse state
// between lines and returns false to stop the reading. Numbers go through Num, which checks their
// range before they are stored. Text errors are collected as strings, while os_ParseWav just
// answers yes or no.
std::vector<std::string> os_TemplateWords(const std::string& line, bool* ok) {
  std::vector<std::string> w;
  size_t i = 0;
  *ok = true;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) i++;
    if (i >= line.size()) break;
    std::string t;
    if (line[i] == '"') {
      i++;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash makes the next character literal, t excepted, so \n inside quotes gives a
        // plain n.
        if (c == '\\' && i < line.size()) {
          char e = line[i++];
          t += e == 't' ? '\t' : e;
        } else {
          t += c;
        }
      }
      // The unfinished word is still added below; the caller decides what to do with the line.
      if (!closed) *ok = false;
    } else {
      while (i < line.size() && !blank(line[i])) t += line[i++];
    }
    w.push_back(t);
  }
  return w;
}

namespace {
// Whole-word decimal number within lo..hi; *v changes only on success. Eleven characters are
// enough for -2147483647, the longest bound used here.
bool Num(const std::string& s, long lo, long hi, long* v) {
  if (s.empty() || s.size() > 11) return false;
  char* end = nullptr;
  long x = strtol(s.c_str(), &end, 10);
  // A character left over, as in "12a", makes the word no number.
  if (*end || x < lo || x > hi) return false;
  *v = x;
  return true;
}

// Zero is refused, which leaves id 0 free to mean "none", as for a separator without an id.
bool Id(const std::string& s, ULONG* id) {
  long v;
  if (!Num(s, 1, 65535, &v)) return false;
  *id = (ULONG)v;
  return true;
}

std::string Where(int line, const char* why) { return "line " + std::to_string(line) + ": " + why; }

// Calls fn(lineNumber, words) for every statement line of text.
template <class F> void Lines(const std::string& text, std::vector<std::string>& errors, F fn) {
  size_t pos = 0;
  int n = 0;
  while (pos < text.size()) {
    size_t e = text.find('\n', pos);
    // The last line may lack its newline; pos then lands past the end and the loop stops.
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(pos, e - pos);
    pos = e + 1;
    n++;
    bool ok;
    std::vector<std::string> w = os_TemplateWords(line, &ok);
    // Comments are dropped before the quote check, so a stray quote in one is no error. A first
    // word of "" gets through, since index 0 of an empty string reads its terminating zero.
    if (w.empty() || w[0][0] == '#') continue;
    if (!ok) {
      errors.push_back(Where(n, "unclosed text"));
      continue;
    }
    if (!fn(n, w)) return;
  }
}
} // namespace

// ---- menus -------------------------------------------------------------------------------
void os_ParseMenuTemplates(const std::string& text, std::vector<OS_MENUTEMPLATE>& out,
                           std::vector<std::string>& errors) {
  const size_t kMaxDepth = 8; // deeper nesting is no menu a user could use
  // Open item lists, outermost first, pointing into cur. While a submenu is open, only the
  // innermost list grows, so the vectors holding the outer nodes do not reallocate and the
  // pointers stay valid.
  std::vector<std::vector<OS_MENUNODE>*> stack;
  OS_MENUTEMPLATE cur;
  bool in = false;
  Lines(text, errors, [&](int n, const std::vector<std::string>& w) {
    const std::string& k = w[0];
    if (!in) {
      ULONG id;
      if ((k == "menubar" || k == "popup") && w.size() == 2 && Id(w[1], &id)) {
        cur = OS_MENUTEMPLATE();
        cur.bar = k == "menubar";
        cur.id = id;
        stack.assign(1, &cur.items);
        in = true;
      } else {
        errors.push_back(Where(n, "a menu must begin with menubar or popup and its id"));
      }
      return true;
    }
    std::vector<OS_MENUNODE>& into = *stack.back();
    OS_MENUNODE node;
    if (k == "end" && w.size() == 1) {
      // The end that empties the stack closes the menu itself; earlier ones close a submenu.
      stack.pop_back();
      if (stack.empty()) {
        out.push_back(cur);
        in = false;
      }
    } else if (k == "submenu" && w.size() == 2) {
      // The menu's own list counts too, so seven levels of submenu fit. Reading stops here,
      // because skipping just this line would let the submenu's end close its parent.
      if (stack.size() >= kMaxDepth) {
        errors.push_back(Where(n, "submenus nested too deep"));
        return false;
      }
      node.kind = OS_MENUNODE::SUBMENU;
      node.text = w[1];
      into.push_back(node);
      stack.push_back(&into.back().items);
    } else if (k == "item" && (w.size() == 3 || (w.size() == 4 && w[3] == "check")) && Id(w[1], &node.id)) {
      node.text = w[2];
      node.check = w.size() == 4;
      into.push_back(node);
    } else if (k == "separator" && w.size() <= 2) {
      node.kind = OS_MENUNODE::SEPARATOR;
      // The separator is kept with id 0, so the items around it stay divided.
      if (w.size() == 2 && !Id(w[1], &node.id)) errors.push_back(Where(n, "bad separator id"));
      into.push_back(node);
    } else if (k == "bar" && w.size() == 2 && Id(w[1], &node.id)) {
      node.kind = OS_MENUNODE::BAR;
      into.push_back(node);
    } else {
      errors.push_back(Where(n, "unknown statement"));
    }
    return true;
  });
  // A menu still open at the end of the text is reported and not added to out.
  if (in) errors.push_back("menu " + std::to_string(cur.id) + " has no end");
}

// ---- dialogs -----------------------------------------------------------------------------
bool os_ParseDlgTemplate(const std::string& text, OS_DLGTEMPLATE* out, std::vector<std::string>& errors) {
  *out = OS_DLGTEMPLATE();
  bool head = false, fatal = false;
  // Ids of accepted controls only: a line refused for its options leaves its id free for a later
  // line.
  std::map<ULONG, bool> used;
  Lines(text, errors, [&](int n, const std::vector<std::string>& w) {
    const std::string& k = w[0];
    long id = 0, x = 0, y = 0, cx = 0, cy = 0;
    if (!head) {
      if (k != "dialog" || w.size() != 5 || !Num(w[1], 1, 65535, &id) || !Num(w[3], 1, 4000, &cx) ||
          !Num(w[4], 1, 4000, &cy)) {
        errors.push_back(Where(n, "expected first: dialog <id> \"<title>\" <cx> <cy>"));
        // Keeps the closing check from adding a second message about the same missing head.
        fatal = true;
        return false;
      }
      head = true;
      out->id = (ULONG)id;
      out->title = w[2];
      out->cx = cx;
      out->cy = cy;
      return true;
    }
    // Position and size of a control may be 0, unlike the size of the dialog, which starts at 1.
    if (w.size() < 6 || !Num(w[1], 1, 65535, &id) || !Num(w[2], 0, 4000, &x) || !Num(w[3], 0, 4000, &y) ||
        !Num(w[4], 0, 4000, &cx) || !Num(w[5], 0, 4000, &cy)) {
      errors.push_back(Where(n, "expected: <kind> <id> <x> <y> <cx> <cy> ..."));
      return true;
    }
    if (used.count((ULONG)id)) {
      errors.push_back(Where(n, "id used twice"));
      return true;
    }
    OS_DLGITEM it;
    it.kind = k;
    it.id = (ULONG)id;
    it.x = x, it.y = y, it.cx = cx, it.cy = cy;
    std::vector<std::string> rest(w.begin() + 6, w.end());
    bool needsText = k == "label" || k == "check" || k == "radio" || k == "group" || k == "button";
    if (needsText) {
      if (rest.empty()) {
        errors.push_back(Where(n, "missing text"));
        return true;
      }
      it.text = rest[0];
      rest.erase(rest.begin());
    }
    bool good = true;
    if (k == "entry") {
      // Options come in any order. For "limit 8 secret" the number is taken together with limit by
      // the extra i++, and the loop goes on at secret.
      for (size_t i = 0; i < rest.size(); i++) {
        long lim;
        if (rest[i] == "secret") it.secret = true;
        else if (rest[i] == "limit" && i + 1 < rest.size() && Num(rest[i + 1], 1, 65535, &lim)) it.limit = (int)lim, i++;
        else good = false;
      }
    } else if (k == "radio" || k == "well") {
      if (rest.size() == 2 && rest[0] == "group") good = Num(rest[1], 0, 65535, &it.group);
      else good = rest.empty();
    } else if (k == "combo") {
      it.editable = rest.size() == 1 && rest[0] == "edit";
      good = rest.empty() || it.editable;
    } else if (k == "spin") {
      // The second number is checked against the first, so "10 5" fails and lo <= hi holds for an
      // accepted spin.
      good = rest.size() == 2 && Num(rest[0], -2147483647L, 2147483647L, &it.lo) &&
             Num(rest[1], it.lo, 2147483647L, &it.hi);
    } else if (k == "button") {
      it.isDefault = rest.size() == 1 && rest[0] == "default";
      good = rest.empty() || it.isDefault;
    } else if (k == "label" || k == "check" || k == "group" || k == "list" || k == "tabs" || k == "progress" ||
               k == "preview") {
      good = rest.empty();
    } else {
      errors.push_back(Where(n, "unknown control kind"));
      return true;
    }
    if (!good) {
      errors.push_back(Where(n, "bad options for this control"));
      return true;
    }
    used[it.id] = true;
    out->items.push_back(it);
    return true;
  });
  if (!head && !fatal) errors.push_back("no dialog statement");
  // True says the head was valid; errors may still list skipped controls.
  return head;
}

// ---- WAV files ---------------------------------------------------------------------------
namespace {
// The top byte is widened first, as shifting it as an int could reach the sign bit. The bytes 44
// AC 00 00 (hex) give 44100.
uint32_t Le32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t Le16(const BYTE* p) { return (uint16_t)(p[0] | p[1] << 8); }
} // namespace

bool os_ParseWav(const void* data, size_t n, OS_WAVINFO* w) {
  const BYTE* p = (const BYTE*)data;
  *w = OS_WAVINFO();
  // The 12 bytes are the RIFF tag, a size that is not looked at, and the WAVE tag.
  if (!p || n < 12 || memcmp(p, "RIFF", 4) || memcmp(p + 8, "WAVE", 4)) return false;
  size_t i = 12;
  bool fmt = false;
  while (i + 8 <= n) {
    size_t len = Le32(p + i + 4);
    const BYTE* c = p + i + 8;
    // The loop condition leaves room for the 8-byte chunk header, so this cannot wrap below zero.
    size_t avail = n - (i + 8);
    if (!memcmp(p + i, "fmt ", 4)) {
      if (len < 16 || avail < 16) return false;
      if (Le16(c) != 1) return false; // PCM only
      w->channels = Le16(c + 2);
      w->rate = Le32(c + 4);
      w->bits = Le16(c + 14);
      fmt = true;
    } else if (!memcmp(p + i, "data", 4)) {
      // The format must come before the samples, since the checks below need it.
      if (!fmt) return false;
      w->offset = i + 8;
      w->bytes = len < avail ? len : avail;
      // Bytes of one sample for every channel: 16-bit stereo gives 2 * 2 = 4. At least one such
      // frame must be there.
      size_t frame = (size_t)w->channels * (w->bits / 8);
      return w->channels >= 1 && w->channels <= 8 && w->rate >= 1000 && w->rate <= 192000 &&
             (w->bits == 8 || w->bits == 16) && w->bytes >= frame;
    }
    if (len > avail) return false;
    // Chunks start at even offsets, so an odd length is followed by a pad byte: length 7 advances
    // 8 + 7 + 1 = 16.
    i += 8 + len + (len & 1);
  }
  return false;
}
