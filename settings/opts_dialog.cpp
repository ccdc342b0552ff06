// Binding option rows to the controls of a settings page: which control shows a row follows
// from the row's dlgid range; values go into the controls when a page opens and come back when
// it is confirmed. Also the page's dependency rules (enable or show one control by another).
#include <algorithm>
#include <cstring>
#include <set>

#include "core/term.h"
#include "platform/os_gui.h"
#include "platform/vplat.h"
#include "settings/opts.h"

// The table sizes mirror the dlgid ranges, because a slot number is the control id minus the start
// of its range: twenty radio groups of ten ids, 99 check boxes, 100 number fields and 250 entry
// fields. A size and its range tests have to change together.
#define BIND_RADIOS 20
#define BIND_CHECKS 99
#define BIND_SPINS 100
#define BIND_ENTRIES 250
#define BIND_DEPS 150

struct ENTRYBIND {
  const OPTENTRY* row;
  int element;  // array element, 0 for strings and hex
};
// Control a follows the state of control b; value matters only to the equal and not-equal rules.
struct DEPRULE {
  uint32_t a, b;
  int rule;
  int32_t value;
  bool show;
};
struct OPTSDIALOG {
  const OPTENTRY* radio[BIND_RADIOS];
  const OPTENTRY* check[BIND_CHECKS];
  int32_t checkShown[BIND_CHECKS];  // value when the page opened: keeps a third state
  const OPTENTRY* spin[BIND_SPINS];
  ENTRYBIND entry[BIND_ENTRIES];
  DEPRULE deps[BIND_DEPS];
  int depCount;
};
// One set of bindings serves one page at a time. The order is reset, bind, fill, read. The slots
// point into the caller's option table, so that table must outlive them.
static OPTSDIALOG dlg;

static void BindError(const char* text) {
  os_LogStdErr("opts_BindDialog: %s\n", text);
  std::string line = std::string(text) + "\r\n";
  term_ShowLocalText(line.c_str());
}

// Zeroing makes every slot null, which the other functions take as unbound, and also drops the
// dependency rules, so those have to be added after the reset.
void opts_BindReset() { memset(&dlg, 0, sizeof dlg); }

// Calls add up until the next reset; a later row with the same slot replaces the earlier one.
void opts_BindDialog(const OPTENTRY* table, int rows) {
  if (!table || rows <= 0) {
    table = optlist;
    rows = OPTLIST_ROWS;
  }
  for (int i = 0; i < rows; i++) {
    const OPTENTRY* r = &table[i];
    int id = r->dlgid;
    if (id <= 0 || !r->var) continue;
    switch (r->type) {
    case OPT_FLAG:
      if (id >= 20400 && id <= 20498 && id % 100 < BIND_CHECKS) dlg.check[id % 100] = r;
      else BindError("AsocCheckErr");
      break;
    case OPT_NUMBER:
      if (id >= 20900 && id <= 20999) {
        dlg.spin[id % 100] = r;
      } else if (id >= 20200 && id <= 20399) {
        // The last digit of the row's id is dropped: 20210 and 20215 both give group 1, whose
        // buttons are 20210 to 20219 for the values 0 to 9.
        int group = (id - 20200) / 10;
        if (group < BIND_RADIOS) dlg.radio[group] = r;
        else BindError("AsocRadioErr");
      } else if (id >= 20700 && id <= 20799) {
        BindError("AsocListboxErr"); // lists are filled by the page code
      } else {
        BindError("AsocSpinErr");
      }
      break;
    case OPT_STRING:
    case OPT_HEX:
      if (id >= 21000 && id < 21000 + BIND_ENTRIES) dlg.entry[id - 21000] = {r, 0};
      else BindError("AsocEntryErr");
      break;
    case OPT_ARRAY:
      for (int j = 0; j < r->Max; j++) {
        // Elements take consecutive slots: id 21010 with three elements fills 10, 11 and 12. At
        // the first one that does not fit, the loop ends with a single message and the elements
        // before it stay bound.
        int slot = id - 21000 + j;
        if (id >= 21000 && slot < BIND_ENTRIES) {
          dlg.entry[slot] = {r, j};
        } else {
          BindError("AsocEntryErr");
          break;
        }
      }
      break;
    default:
      break;
    }
  }
}

// A row whose min is above its Max has no range, and std::clamp must not be called with such
// bounds. Equal bounds force that one value.
static int32_t Clamp(const OPTENTRY* r, int32_t v) {
  if (r->min <= r->Max) v = std::clamp(v, r->min, r->Max);
  return v;
}

static char* EntryField(const ENTRYBIND& e) {
  return (char*)e.row->var + (size_t)e.element * (size_t)e.row->len;
}

static void HexText(const ENTRYBIND& e, char* out, size_t size) {
  size_t n = 0;
  const unsigned char* b = (const unsigned char*)e.row->var;
  // Each byte needs two digits plus room for the closing NUL, so a 512-byte buffer holds at most
  // 255 bytes as text.
  for (int32_t i = 0; i < e.row->len && n + 3 <= size; i++) n += (size_t)snprintf(out + n, size - n, "%02x", b[i]);
  out[n] = 0;
}

void opts_DialogFill(HWND page) {
  std::vector<ULONG> ids = os_DlgItemIds(page);
  // Bindings may cover more rows than this page shows, so only controls that exist on it are
  // touched.
  std::set<ULONG> present(ids.begin(), ids.end());
  for (int i = 0; i < BIND_CHECKS; i++) {
    const OPTENTRY* r = dlg.check[i];
    if (!r || !present.count(20400 + i)) continue;
    int32_t v = *(int32_t*)r->var;
    dlg.checkShown[i] = v;
    os_SetDlgItemCheck(page, 20400 + i, v);
  }
  for (int i = 0; i < BIND_SPINS; i++) {
    const OPTENTRY* r = dlg.spin[i];
    if (!r || !present.count(20900 + i)) continue;
    // Only the displayed number is clamped here; the stored one changes when the page is read
    // back.
    os_SetDlgItemInt(page, 20900 + i, Clamp(r, *(int32_t*)r->var));
  }
  for (int g = 0; g < BIND_RADIOS; g++) {
    const OPTENTRY* r = dlg.radio[g];
    if (!r) continue;
    int32_t k = *(int32_t*)r->var;
    // Value 3 in group 1 selects button 20213. The id is meaningless for a value outside 0 to 9,
    // which the next line rejects, leaving no button set.
    ULONG id = 20200 + 10 * g + (ULONG)k;
    if (k >= 0 && k <= 9 && present.count(id)) os_SetDlgItemCheck(page, id, 1);
  }
  for (int i = 0; i < BIND_ENTRIES; i++) {
    const ENTRYBIND& e = dlg.entry[i];
    if (!e.row || !present.count(21000 + i)) continue;
    if (e.row->type == OPT_HEX) {
      char text[OPTS_FORMATMAX];
      HexText(e, text, sizeof text);
      os_SetDlgItemLimit(page, 21000 + i, 2 * e.row->len);
      os_SetDlgItemText(page, 21000 + i, text);
    } else {
      char* f = EntryField(e);
      // strnlen keeps the copy inside the field even if it holds no NUL.
      std::string text(f, strnlen(f, (size_t)e.row->len));
      os_SetDlgItemLimit(page, 21000 + i, e.row->len - 1);
      os_SetDlgItemText(page, 21000 + i, text.c_str());
    }
  }
}

// Relies on opts_DialogFill having run for the same page, since the check boxes are compared with
// the values noted there.
void opts_DialogRead(HWND page) {
  std::vector<ULONG> ids = os_DlgItemIds(page);
  std::set<ULONG> present(ids.begin(), ids.end());
  for (int i = 0; i < BIND_CHECKS; i++) {
    const OPTENTRY* r = dlg.check[i];
    if (!r || !present.count(20400 + i)) continue;
    int state = os_QueryDlgItemCheck(page, 20400 + i);
    int32_t shown = dlg.checkShown[i];
    // A third state (or any other value) the user left alone stays as it was.
    if (state == 1 && shown != 0 && shown != 1) continue;
    *(int32_t*)r->var = state;
  }
  for (int i = 0; i < BIND_SPINS; i++) {
    const OPTENTRY* r = dlg.spin[i];
    LONG v;
    if (!r || !present.count(20900 + i)) continue;
    // When no number can be read from the field, the old value stays.
    if (os_QueryDlgItemInt(page, 20900 + i, &v)) *(int32_t*)r->var = Clamp(r, v);
  }
  for (int g = 0; g < BIND_RADIOS; g++) {
    const OPTENTRY* r = dlg.radio[g];
    if (!r) continue;
    // The first checked button decides; with none checked the variable is left alone.
    for (int k = 0; k <= 9; k++) {
      ULONG id = 20200 + 10 * g + (ULONG)k;
      if (present.count(id) && os_QueryDlgItemCheck(page, id)) {
        *(int32_t*)r->var = k;
        break;
      }
    }
  }
  for (int i = 0; i < BIND_ENTRIES; i++) {
    const ENTRYBIND& e = dlg.entry[i];
    if (!e.row || !present.count(21000 + i)) continue;
    std::string text = os_QueryDlgItemText(page, 21000 + i).Std();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    if (e.row->type == OPT_HEX) {
      // Hex digits go through the profile reader's own parser as a key line, with this row as the
      // whole table and no message box for a failure.
      std::string line = std::string(e.row->name) + "=x'" + text + "'";
      opts_ParseLine(line.c_str(), e.row, 1, false);
      continue;
    }
    size_t n = std::min(text.size(), (size_t)e.row->len - 1);
    char* f = EntryField(e);
    // Clearing the whole element removes the tail of a longer old text and supplies the closing
    // NUL, as at most len - 1 characters are copied.
    memset(f, 0, (size_t)e.row->len);
    memcpy(f, text.data(), n);
  }
}

bool opts_AddDependency(uint32_t a, uint32_t b, int rule, int32_t value, bool show) {
  if (dlg.depCount >= BIND_DEPS) return false;
  dlg.deps[dlg.depCount++] = {a, b, rule, value, show};
  return true;
}

// Works from the controls' present state, not the stored options, so it has to run again after a
// controlling item changes. Rules apply in the order added; for the same control a, the last one
// wins.
void opts_DialogUpdateDependencies(HWND page) {
  for (int i = 0; i < dlg.depCount; i++) {
    const DEPRULE& d = dlg.deps[i];
    bool on;
    switch (d.rule) {
    case OPTS_DEP_CHECKED: on = os_QueryDlgItemCheck(page, d.b) != 0; break;
    case OPTS_DEP_UNCHECKED: on = os_QueryDlgItemCheck(page, d.b) == 0; break;
    default: {
      LONG v = 0;
      // A field without a readable number counts as not equal: the equal rule then disables a, the
      // not-equal rule enables it.
      bool num = os_QueryDlgItemInt(page, d.b, &v);
      bool equal = num && v == d.value;
      on = d.rule == OPTS_DEP_EQUAL ? equal : !equal;
      break;
    }
    }
    os_EnableDlgItem(page, d.a, on);
    if (d.show) os_ShowDlgItem(page, d.a, on);
  }
}
