// Pages made from an option table. Each item becomes a block of controls whose kind follows
// from its row; the blocks flow down one column, or two when one does not hold them. Pair
// lists (two parallel arrays, such as abbreviations and their texts) show a list of the
// elements and edit the chosen one in two entry fields.
#include "dialogs/dlg_internal.h"
#include "dialogs/dlg.h"
#include "platform/os_template.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {
const int kMargin = 12, kGap = 16;
const int kRowCheck = 26, kRowField = 32, kListHeight = 190;
const ULONG kLabelBase = 1000;   // labels of a generated page: 1000 + n
const ULONG kPairBase = 700;     // pair lists: list 700 + 10k, entries + 1, + 2

// Coordinates in a block count from its own top left corner, so a block can be built before its
// column is known. Move adds the final offset to x and y.
struct BLOCK {
  std::vector<std::string> lines; // template lines with "%X" and "%Y" for the block's origin
  int height;
};

std::string Num(long v) { return std::to_string(v); }

struct BUILDER {
  // Each label takes the next number. A new BUILDER is made for each layout attempt, so a second
  // attempt starts again at 1000.
  ULONG label = kLabelBase;
  int colWidth = DLG_PAGE_CX - 2 * kMargin;
  int labelChars = 30; // the longest label beside a field on the page

  std::string Label(int x, int y, int cx, const std::string& text) {
    return "label " + Num((long)label++) + " " + Num(x) + " " + Num(y + 4) + " " + Num(cx) + " 22 " + dlg_Quote(text);
  }
  // A label with a field right of it.
  int LabelWidth() const { return std::clamp(7 * labelChars + 16, 120, colWidth * 55 / 100); }
};

// Blocks are made at origin 0, 0; Place moves them.
std::string Move(const std::string& line, int dx, int dy) {
  // Words 2 and 3 are x and y, words 4 and 5 the size. A line of fewer than six words is returned
  // unchanged.
  std::vector<std::string> w;
  bool ok;
  w = os_TemplateWords(line, &ok);
  if (w.size() < 6) return line;
  std::string out = w[0] + " " + w[1] + " " + Num(std::stol(w[2]) + dx) + " " + Num(std::stol(w[3]) + dy);
  for (size_t i = 4; i < w.size(); i++) {
    // Splitting the line strips the quotes from the text, so it must be quoted again or a text
    // with spaces would fall apart into several words. Word 6 is the text only for these kinds;
    // for an entry it is a keyword such as limit.
    bool quoted = (w[0] == "label" || w[0] == "check" || w[0] == "radio" || w[0] == "group" || w[0] == "button") && i == 6;
    out += " " + (quoted ? dlg_Quote(w[i]) : w[i]);
  }
  return out;
}

// Elements count from 0 and labels from 1: "Tab %d" with element 0 becomes "Tab 1", and "Tab"
// without the mark becomes "Tab 1" too. Only the first mark is replaced.
std::string ElementLabel(const char* label, int element) {
  std::string l = label ? label : "";
  size_t at = l.find("%d");
  if (at != std::string::npos) l.replace(at, 2, Num(element + 1));
  else l += " " + Num(element + 1);
  return l;
}

// The caller writes the field line itself and must put the field at x = LabelWidth(); the label
// ends 6 units before that.
BLOCK FieldBlock(BUILDER& b, const std::string& label, const std::string& field) {
  BLOCK k;
  int lw = b.LabelWidth();
  k.lines.push_back(b.Label(0, 0, lw - 6, label));
  k.lines.push_back(field);
  k.height = kRowField;
  return k;
}

// Appends the blocks of one item. The special lists are tested before the row's type, in the same
// order as in dlg_GenPageInit, so that the controls made here are the ones the page's state refers
// to.
void ItemBlocks(BUILDER& b, const DLGITEM& it, const OPTENTRY* r, int pairIndex, std::vector<BLOCK>& out) {
  ULONG id = it.id ? it.id : (ULONG)r->dlgid;
  int lw = b.LabelWidth(), fw = b.colWidth - lw;
  std::vector<std::string> parts = os_SplitText(it.label ? it.label : "", '|');
  std::string label = parts.empty() ? std::string(r->name) : parts[0];
  if (it.key2) { // pair list
    // This must give the same number as dlg_GenPageInit. The second pair list of a page without an
    // id of its own gets list 710 and entry fields 711 and 712.
    ULONG list = it.id ? it.id : kPairBase + 10 * (ULONG)pairIndex;
    BLOCK k;
    k.lines.push_back(b.Label(0, 0, b.colWidth, label));
    k.lines.push_back("list " + Num((long)list) + " 0 26 " + Num(b.colWidth) + " " + Num(kListHeight));
    // The list starts at 26 and ends at 216, so the fields stand at 222 and 254 and the block is
    // 286 high. Being one block, it is not split between columns.
    int y = 26 + kListHeight + 6;
    for (int f = 0; f < 2; f++) {
      std::string fl = parts.size() > (size_t)(1 + f) ? parts[1 + f] : "";
      k.lines.push_back(b.Label(0, y, lw - 6, fl));
      k.lines.push_back("entry " + Num((long)list + 1 + f) + " " + Num(lw) + " " + Num(y) + " " + Num(fw) + " 26");
      y += kRowField;
    }
    k.height = y;
    out.push_back(k);
    return;
  }
  // A labelled list over the column (with an entry field below it for the picked value).
  auto ListBlock = [&](int height, ULONG entry) {
    BLOCK k;
    k.lines.push_back(b.Label(0, 0, b.colWidth, label));
    k.lines.push_back("list " + Num((long)id) + " 0 26 " + Num(b.colWidth) + " " + Num(height));
    k.height = 26 + height + 8;
    if (entry) {
      // The entry field goes 2 units below the list: with a list height of 96 the list ends at 122
      // and the field starts at 124. The limit leaves one byte of the row for the terminating
      // zero.
      k.lines.push_back("entry " + Num((long)entry) + " 0 " + Num(k.height - 6) + " " + Num(b.colWidth) +
                        " 26 limit " + Num(std::max(1, r->len - 1)));
      k.height += kRowField;
    }
    out.push_back(k);
  };
  if (it.fontList) return ListBlock(150, 0);
  // 16 units for each choice plus 12, at most 150: five choices give 92, nine would give 156 and
  // are cut to 150.
  if (it.choices) return ListBlock(std::min(16 * (int)os_SplitText(os_GetText(it.choices), '|').size() + 12, 150), 0);
  if (it.suggest) return ListBlock(96, it.entry);
  int type = r->type;
  // dlg_GenPageInit makes the same change of type in its copy of the row, so layout and binding
  // agree.
  if (type == OPT_FLAG && id >= 20200 && id <= 20399) type = OPT_NUMBER; // a flag with more than two values
  switch (type) {
  case OPT_FLAG: {
    BLOCK k;
    k.lines.push_back("check " + Num((long)id) + " 0 0 " + Num(b.colWidth) + " 24 " + dlg_Quote(label));
    k.height = kRowCheck;
    out.push_back(k);
    break;
  }
  case OPT_NUMBER:
    if (id >= 20200 && id <= 20399) { // a radio group: the value is the number of the choice
      BLOCK k;
      // Ten ids belong to each group, and the choices count up from the first: id 20213 gives
      // first 20210 and group 1. More than ten choices would run into the ids of the next group.
      ULONG first = id - id % 10;
      long group = (long)(first - 20200) / 10;
      k.lines.push_back(b.Label(0, 0, b.colWidth, label));
      // Part 0 is the title, so the choices are the parts after it.
      int n = (int)parts.size() - 1, widest = 0;
      for (int c = 0; c < n; c++) widest = std::max(widest, 34 + 8 * (int)parts[1 + (size_t)c].size());
      // As many choices side by side as their texts allow (at most three).
      int across = std::clamp((b.colWidth - 20) / std::max(widest, 1), 1, std::min(std::max(n, 1), 3));
      int w = b.colWidth / across;
      for (int c = 0; c < n; c++) {
        int x = 20 + (c % across) * w, y = 26 + (c / across) * kRowCheck;
        k.lines.push_back("radio " + Num((long)(first + (ULONG)c)) + " " + Num(x) + " " + Num(y) + " " + Num(w - 24) +
                          " 24 " + dlg_Quote(parts[1 + (size_t)c]) + " group " + Num(group));
      }
      // The number of rows is rounded up: four choices, three across, take two rows and a height
      // of 82.
      k.height = 26 + ((n + across - 1) / across) * kRowCheck + 4;
      out.push_back(k);
    } else {
      // A control id given by the item brings the item's range with it; otherwise the table's
      // range holds. dlg_GenPageInit puts the same range into the bound copy.
      int32_t lo = it.id ? it.lo : r->min, hi = it.id ? it.hi : r->Max;
      out.push_back(FieldBlock(b, label, "spin " + Num((long)id) + " " + Num(lw) + " 0 " + Num(std::min(fw, 140)) +
                                             " 26 " + Num(lo) + " " + Num(hi)));
    }
    break;
  case OPT_STRING:
  case OPT_HEX: {
    // For a string or hex row the second label part is not shown: the exact word "secret" there
    // adds that keyword to the entry line.
    bool secret = parts.size() > 1 && parts[1] == "secret";
    out.push_back(FieldBlock(b, label, "entry " + Num((long)id) + " " + Num(lw) + " 0 " + Num(fw) + " 26" +
                                           (secret ? " secret" : "") + " limit " + Num(std::max(1, r->len - 1))));
    break;
  }
  case OPT_ARRAY:
    // For an array row, Max is the number of elements. They take consecutive ids from id on, so
    // those must be free, and names must hold a text for each. Each element is a block of its own,
    // so a column may end between two of them.
    for (int j = 0; j < r->Max; j++)
      out.push_back(FieldBlock(b, it.names ? std::string(it.names[j]) : ElementLabel(it.label, j),
                               "entry " + Num((long)id + j) + " " + Num(lw) + " 0 " + Num(fw) + " 26 limit " +
                                   Num(std::max(1, r->len - 1))));
    break;
  default:
    break;
  }
}

const OPTENTRY* ItemRow(const DLGGENPAGE* g, const DLGITEM& it) { return dlg_FindRow(g->table, g->rows, it.key); }

MRESULT GenPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2);

// The first text is padded to 24 characters and cut at 40, the second cut at 80, so the row fits
// the buffer. The padding lines up the second column only in a fixed-pitch font, which
// dlg_GenPageAdd sets.
std::string PairRow(const DLGPAIRS& p, int j) {
  char row[160];
  snprintf(row, sizeof row, "%02d  %-24.40s  %.80s", j + 1, p.va[(size_t)j].c_str(), p.vb[(size_t)j].c_str());
  return row;
}

// Moves the entry fields to another element. Edits go only into the copies va and vb; the option
// arrays change in dlg_GenPageRead. The old element must be saved first, since the fields are
// about to be overwritten. An index of -1 saves it and disables both fields.
void ShowPair(DLGGENPAGE* g, DLGPAIRS& p, int index) {
  if (!g->page) return;
  if (p.current >= 0) { // the element shown so far keeps what was typed
    p.va[(size_t)p.current] = os_QueryDlgItemText(g->page, p.entryA).Std();
    p.vb[(size_t)p.current] = os_QueryDlgItemText(g->page, p.entryB).Std();
    os_DlgListSetText(g->page, p.list, p.current, PairRow(p, p.current).c_str());
  }
  p.current = index;
  if (index >= 0 && (size_t)index < p.va.size()) {
    os_SetDlgItemText(g->page, p.entryA, p.va[(size_t)index].c_str());
    os_SetDlgItemText(g->page, p.entryB, p.vb[(size_t)index].c_str());
  }
  os_EnableDlgItem(g->page, p.entryA, index >= 0);
  os_EnableDlgItem(g->page, p.entryB, index >= 0);
}

MRESULT GenPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  DLGGENPAGE* g = (DLGGENPAGE*)os_WindowUser(page);
  // The user pointer is set by dlg_PageDefault at WM_INITDLG; control messages that come before
  // that fall through to the defaults.
  if (msg == WM_CONTROL && g) {
    ULONG id = dlg_ControlId(mp1), code = dlg_ControlCode(mp1);
    for (DLGSUGGEST& s : g->suggests)
      if (id == s.list && code == OS_CN_SELECT) { // the pick becomes the field's value
        int sel = os_DlgListSelected(page, s.list);
        // The pick changes only the entry field. dlg_GenPageRead takes the value from that field,
        // so the user can still edit it after picking.
        if (sel >= 0 && (size_t)sel < s.values.size()) os_SetDlgItemText(page, s.entry, s.values[(size_t)sel].c_str());
        return 0;
      }
    for (DLGPAIRS& p : g->pairs)
      if (id == p.list && code == OS_CN_SELECT) {
        int sel = os_DlgListSelected(page, p.list);
        if (sel != p.current) ShowPair(g, p, sel);
        return 0;
      }
  }
  return dlg_PageDefault(page, msg, mp1, mp2);
}

// Elements lie one after another, len bytes each. The length is bounded by len, so a field filled
// to its last byte without a terminating zero does not run into the next one.
std::string Field(const OPTENTRY* r, int element) {
  const char* f = (const char*)r->var + (size_t)element * (size_t)r->len;
  return std::string(f, strnlen(f, (size_t)r->len));
}
} // namespace

// A quote or backslash in the text gets a backslash before it: a"b becomes "a\"b".
std::string dlg_Quote(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// Names match without regard to case and the first match wins. Rows without a variable are passed
// over, so callers can use var of a row they get back.
const OPTENTRY* dlg_FindRow(const OPTENTRY* table, int rows, const char* key) {
  for (int i = 0; i < rows; i++)
    if (table[i].name && strcasecmp(table[i].name, key) == 0 && table[i].var) return &table[i];
  return nullptr;
}

// Builds the whole layout for one column, and again for two if the blocks are too high, because
// label widths and block heights depend on the column width. Items whose row is not in the table
// are left out.
std::string dlg_PageTemplate(const DLGPAGEDEF& def, const OPTENTRY* table, int rows) {
  // One column first; two when it does not hold the blocks.
  for (int columns = 1; columns <= 2; columns++) {
    BUILDER b;
    // One column is 816 wide, two are 400 each.
    b.colWidth = (DLG_PAGE_CX - 2 * kMargin - (columns - 1) * kGap) / columns;
    b.labelChars = 0;
    for (int i = 0; i < def.count; i++) {
      const DLGITEM& it = def.items[i];
      const OPTENTRY* r = dlg_FindRow(table, rows, it.key);
      if (!r || (r->type == OPT_FLAG && !it.key2) || it.choices || it.suggest) continue; // labels above
      std::vector<std::string> parts = os_SplitText(it.label ? it.label : "", '|');
      // For a pair list the parts that count are 1 and 2, the labels of its fields; its title
      // stands above the list. Other rows count part 0 only, and arrays get 3 characters more for
      // the element's number.
      for (size_t k = it.key2 ? 1 : 0; k < parts.size() && k < (it.key2 ? 3u : 1u); k++)
        b.labelChars = std::max(b.labelChars, (int)parts[k].size() + (r->type == OPT_ARRAY ? 3 : 0));
      if (it.names)
        for (int j = 0; j < r->Max; j++) b.labelChars = std::max(b.labelChars, (int)strlen(it.names[j]));
    }
    std::vector<BLOCK> blocks;
    int pairs = 0;
    for (int i = 0; i < def.count; i++) {
      const OPTENTRY* r = dlg_FindRow(table, rows, def.items[i].key);
      if (!r) continue;
      // The pair index advances only for pair lists whose first row exists, the same count that
      // dlg_GenPageInit keeps.
      ItemBlocks(b, def.items[i], r, def.items[i].key2 ? pairs++ : 0, blocks);
    }
    int total = 0;
    for (auto& k : blocks) total += k.height;
    // With a margin above and below, one column holds blocks up to 416 high in total. The
    // two-column layout is returned without this test.
    if (columns == 1 && total + 2 * kMargin > DLG_PAGE_CY) continue;
    std::string t = "dialog " + Num((long)def.templateId) + " " + dlg_Quote(def.title) + " " + Num(DLG_PAGE_CX) + " " +
                    Num(DLG_PAGE_CY) + "\n";
    int col = 0, y = kMargin;
    // The share is rounded up: a total of 601 gives 301, and the first block after the column has
    // used that much opens the second.
    int perColumn = (total + columns - 1) / columns;
    int used = 0;
    for (auto& k : blocks) {
      // A block starts the next column when this one has its share (or would overflow).
      if (col + 1 < columns && (used >= perColumn || y + k.height > DLG_PAGE_CY - kMargin)) {
        col++;
        y = kMargin;
        used = 0;
      }
      // Two columns start at 12 and 428, and the second ends at 828, a margin short of the page's
      // edge.
      int x = kMargin + col * (b.colWidth + kGap);
      for (auto& l : k.lines) t += Move(l, x, y) + "\n";
      y += k.height;
      used += k.height;
    }
    return t;
  }
  return "";
}

// Sorts the items by how their values travel: the special lists are filled and read by this
// module, while number, flag and text rows with an id of their own are bound through a copy. Must
// run before dlg_GenPageAdd. The state keeps pointers to def and table rows, so both must outlive
// it.
void dlg_GenPageInit(DLGGENPAGE* g, const DLGPAGEDEF* def, const OPTENTRY* table, int rows) {
  g->def = def;
  g->table = table;
  g->rows = rows;
  g->bound.clear();
  g->pairs.clear();
  g->readOnly.clear();
  g->fontLists.clear();
  g->choiceLists.clear();
  g->suggests.clear();
  // An item adds at most one copy, so this room is enough and push_back does not move the copies
  // already bound.
  g->bound.reserve((size_t)def->count); // the binding keeps pointers into it
  int pairs = 0;
  for (int i = 0; i < def->count; i++) {
    const DLGITEM& it = def->items[i];
    const OPTENTRY* r = ItemRow(g, it);
    if (!r) continue;
    if (it.key2) {
      DLGPAIRS p;
      p.a = r;
      p.b = dlg_FindRow(table, rows, it.key2);
      p.list = it.id ? it.id : kPairBase + 10 * (ULONG)pairs;
      // Counted even when the second array turns out to be missing, since the template has used up
      // that number too; otherwise the ids of later pair lists would shift.
      pairs++;
      p.entryA = p.list + 1;
      p.entryB = p.list + 2;
      if (p.b) g->pairs.push_back(p);
      continue;
    }
    if (it.readOnly) {
      g->readOnly.push_back(r);
      continue;
    }
    if (it.fontList) {
      // The font, choice and suggestion lists take their control from the item's id alone, not
      // from the row's dlgid, so such items must set one.
      g->fontLists.push_back({r, it.id, {}});
      continue;
    }
    if (it.choices) {
      g->choiceLists.push_back({r, it.id, it.choices});
      continue;
    }
    if (it.suggest) {
      g->suggests.push_back({r, it.id, it.entry, it.suggest, {}});
      continue;
    }
    if (it.id) {
      // The id and range are changed in a copy, so the table's own row stays as it is.
      OPTENTRY copy = *r;
      copy.dlgid = (int32_t)it.id;
      if (copy.type == OPT_FLAG && it.id >= 20200 && it.id <= 20399) copy.type = OPT_NUMBER;
      // This looks at the table's type, not the copy's: a flag turned into a number keeps the
      // table's range, as does a radio group.
      if (r->type == OPT_NUMBER && !(it.id >= 20200 && it.id <= 20399)) {
        copy.min = it.lo;
        copy.Max = it.hi;
      }
      g->bound.push_back(copy);
      opts_BindDialog(&g->bound.back(), 1);
    }
  }
}

// Needs dlg_GenPageInit first. The state is handed over as the page's user pointer, so it must
// stay in place as long as the page exists.
HWND dlg_GenPageAdd(HWND dialog, DLGGENPAGE* g) {
  std::string text = dlg_PageTemplate(*g->def, g->table, g->rows);
  g->page = os_DlgTabAddPageText(dialog, DLG_TABS, text.c_str(), g->def->title, GenPageProc, g);
  for (const DLGPAIRS& p : g->pairs) os_SetDlgItemFont(g->page, p.list, "10.Monospace"); // columns line up
  for (const DLGFONTLIST& f : g->fontLists) os_SetDlgItemFont(g->page, f.list, "10.Monospace");
  for (const DLGITEM* it = g->def->items; it < g->def->items + g->def->count; it++)
    if (it->readOnly)
      if (const OPTENTRY* r = ItemRow(g, *it)) os_EnableDlgItem(g->page, (ULONG)(it->id ? it->id : r->dlgid), false);
  return g->page;
}

void dlg_GenPageFill(DLGGENPAGE* g) {
  if (!g->page) return;
  for (DLGFONTLIST& f : g->fontLists)
    dlg_FillFontList(g->page, f.list, Opts.CodePage, false, Field(f.row, 0).c_str(), f.rows);
  for (const DLGCHOICELIST& c : g->choiceLists) {
    os_DlgListClear(g->page, c.list);
    std::vector<std::string> texts = os_SplitText(os_GetText(c.text), '|');
    for (const std::string& t : texts) os_DlgListAdd(g->page, c.list, t.c_str());
    int32_t v = *(int32_t*)c.row->var;
    // A value outside the choices shows the first one.
    os_DlgListSelect(g->page, c.list, v >= 0 && (size_t)v < texts.size() ? v : 0);
  }
  for (DLGSUGGEST& s : g->suggests) {
    std::vector<std::pair<std::string, std::string>> rows;
    s.suggest(rows);
    std::string current = Field(s.row, 0);
    // A value the list does not offer (a printer file, a printer gone) is listed first.
    bool offered = false;
    for (auto& r : rows) offered |= r.second == current;
    // The added row shows the value itself as its text. An empty value gets no row, and if the
    // list does not offer one either, nothing is selected.
    if (!offered && !current.empty()) rows.insert(rows.begin(), {current, current});
    os_DlgListClear(g->page, s.list);
    s.values.clear();
    int selected = -1;
    for (auto& r : rows) {
      if (r.second == current) selected = (int)s.values.size();
      os_DlgListAdd(g->page, s.list, r.first.c_str());
      s.values.push_back(r.second);
    }
    os_SetDlgItemText(g->page, s.entry, current.c_str());
    if (selected >= 0) os_DlgListSelect(g->page, s.list, selected);
  }
  for (const DLGITEM* it = g->def->items; it < g->def->items + g->def->count; it++)
    if (it->readOnly)
      if (const OPTENTRY* r = ItemRow(g, *it))
        os_SetDlgItemCheck(g->page, it->id ? it->id : (ULONG)r->dlgid, *(int32_t*)r->var != 0);
  for (DLGPAIRS& p : g->pairs) {
    p.va.clear();
    p.vb.clear();
    os_DlgListClear(g->page, p.list);
    // Only elements that both arrays have are edited: with 10 and 8, the last two of the longer
    // one are neither shown nor written back.
    int n = std::min(p.a->Max, p.b->Max);
    for (int j = 0; j < n; j++) {
      p.va.push_back(Field(p.a, j));
      p.vb.push_back(Field(p.b, j));
      os_DlgListAdd(g->page, p.list, PairRow(p, j).c_str());
    }
    os_SetDlgItemLimit(g->page, p.entryA, p.a->len - 1);
    os_SetDlgItemLimit(g->page, p.entryB, p.b->len - 1);
    // Without this reset, ShowPair would save what the entry fields still hold over the copies
    // just loaded.
    p.current = -1;
    os_DlgListSelect(g->page, p.list, 0);
    // If the selection above has already reached GenPageProc, element 0 is on display and current
    // is 0; otherwise it is shown here.
    if (p.current != 0) ShowPair(g, p, 0);
  }
}

// Writes the lists back into the variables of their rows; read-only rows are not touched. Without
// a page nothing changes.
void dlg_GenPageRead(DLGGENPAGE* g) {
  if (!g->page) return;
  for (DLGFONTLIST& f : g->fontLists) {
    std::string desc = dlg_FontRowDesc(f.rows, os_DlgListSelected(g->page, f.list));
    // No font description for the selection leaves the row's value as it was.
    if (desc.empty()) continue;
    memset(f.row->var, 0, (size_t)f.row->len);
    memcpy(f.row->var, desc.data(), std::min(desc.size(), (size_t)f.row->len - 1));
  }
  for (const DLGCHOICELIST& c : g->choiceLists) {
    int sel = os_DlgListSelected(g->page, c.list);
    if (sel >= 0) *(int32_t*)c.row->var = sel;
  }
  for (const DLGSUGGEST& s : g->suggests) {
    std::string t = os_QueryDlgItemText(g->page, s.entry).Std();
    // Clearing the whole field first removes the rest of a longer old value and leaves a
    // terminating zero: a row of 16 bytes takes at most 15.
    memset(s.row->var, 0, (size_t)s.row->len);
    memcpy(s.row->var, t.data(), std::min(t.size(), (size_t)s.row->len - 1));
  }
  for (DLGPAIRS& p : g->pairs) {
    // ShowPair saves an element only when another one is chosen, so the one still on display has
    // to be fetched here.
    if (p.current >= 0) {
      p.va[(size_t)p.current] = os_QueryDlgItemText(g->page, p.entryA).Std();
      p.vb[(size_t)p.current] = os_QueryDlgItemText(g->page, p.entryB).Std();
    }
    for (size_t j = 0; j < p.va.size(); j++) {
      for (auto [row, text] : {std::pair{p.a, &p.va[j]}, std::pair{p.b, &p.vb[j]}}) {
        // Trailing blanks and tabs are cut from this copy only; the edited text in va and vb keeps
        // them.
        std::string t = *text;
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
        char* f = (char*)row->var + j * (size_t)row->len;
        memset(f, 0, (size_t)row->len);
        memcpy(f, t.data(), std::min(t.size(), (size_t)row->len - 1));
      }
    }
  }
}
