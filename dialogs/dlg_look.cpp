// The colour and font pages. Colours come from the 16-colour table: wells choose the text and
// background colour, lists the colours that stand in for bold, blinking and italic text. The
// font list is the fixed-pitch catalogue for the chosen character set and bold choice. Both
// pages show a preview drawn as the terminal draws its cells.
#include "dialogs/dlg_internal.h"

#include <cerrno>
#include <cstring>

#include "core/tevmain.h"
#include "display/vio.h"
#include "tev/progopts.h"
#include "settings/opts.h"

// The position here is the row in the character set list, so the order must match text 10346, and
// the loops and range checks below rely on there being five.
const LONG dlg_CodePages[5] = {850, 437, 1250, 1280, 1251};

namespace {
// ID_FORE and ID_BACK each start a run of 16 wells, where colour i has the id base + i.
// ID_CODEPAGE is reached through the dialog, not through the two pages of this module.
enum : ULONG {
  ID_FORE = 20800, ID_BACK = 20820, ID_BOLDCOL = 20716, ID_BLINKCOL = 20717, ID_ITALICCOL = 20718,
  ID_CPREVIEW = 20850, ID_FONTS = 20704, ID_CHARSET = 20705, ID_BOLD = 20467, ID_FPREVIEW = 20851,
  ID_CODEPAGE = 20906, // the Window page's number field
  ID_RED = 20913,      // + 1 green, + 2 blue
};
const ULONG kSubstitutes[] = {ID_BOLDCOL, ID_BLINKCOL, ID_ITALICCOL};
#define FONTLIST_MAX 512

// The index follows kSubstitutes. The option holds the list row: 0 is "(none)" and 1 to 16 mean
// colour index 0 to 15.
int32_t* SubstituteValue(int i) {
  return i == 0 ? &Opts.ColorBold : i == 1 ? &Opts.ColorBlink : &Opts.ColorItalic;
}

int Chosen(HWND page, ULONG first) {
  for (int i = 0; i < 16; i++)
    if (os_QueryDlgItemCheck(page, first + (ULONG)i)) return i;
  return -1;
}


// Draws sample lines as the terminal would: the font of the description (a face ending in "*"
// is the bold version), each line in its colours, the rest in the background.
struct SAMPLE {
  const char* text;
  int fg, bg; // colour indices
};
void DrawPreview(HWND page, ULONG id, const ULONG* colors, const std::string& desc, bool bold, const SAMPLE* lines,
                 int n, int bg) {
  HWND w = os_SubWin(page, id);
  if (!w) return;
  char face[OPTS_FONTLEN];
  LONG cw = 0, ch = 0;
  vio_ParseFontDesc(desc.c_str(), face, sizeof face, &cw, &ch);
  ULONG flags = 0;
  size_t fl = strlen(face);
  // The star is only a marker, so it is taken off before the face name is used to create the font.
  if (fl && face[fl - 1] == '*') {
    face[fl - 1] = 0;
    flags = OS_FONT_BOLD;
  }
  if (bold) flags |= OS_FONT_BOLD;
  LONG cx = 0, cy = 0;
  os_SurfaceSize(w, &cx, &cy);
  os_SurfaceFill(w, 0, 0, cx, cy, colors[bg & 15]);
  // Without a face name or a font the preview keeps just its background.
  HFONT f = face[0] ? os_FontCreate(face, os_FontPixelSize(face, ch, flags), cw, flags) : nullptr;
  if (f) {
    LONG fw = 0, fh = 0, asc = 0;
    os_FontMetrics(f, &fw, &fh, &asc);
    for (int i = 0; i < n && fh > 0; i++) {
      std::u32string t;
      // Going through unsigned char keeps bytes from 0x80 up positive: 0xC9 stays 0xC9 instead of
      // being sign-extended into an invalid character.
      for (const char* p = lines[i].text; *p; p++) t += (char32_t)(unsigned char)*p;
      // Line i starts at 6 + i * fh, so a font 16 pixels high puts the lines at 6, 22 and 38.
      os_SurfaceText(w, f, 8, 6 + (LONG)i * fh, t.data(), t.size(), colors[lines[i].fg & 15],
                     colors[lines[i].bg & 15]);
    }
    os_FontDestroy(f);
  }
  os_InvalidateWindow(w);
}

// The pointer is the one handed over in dlg_LookAdd. LookPageProc tests it before use.
DLGLOOK* Look(HWND page) { return (DLGLOOK*)os_WindowUser(page); }

// Colours shown now: the wells' choice (the profile's until the user picks).
void Colours(DLGLOOK* l, int* fg, int* bg) {
  *fg = l->colours ? Chosen(l->colours, ID_FORE) : -1;
  *bg = l->colours ? Chosen(l->colours, ID_BACK) : -1;
  // No well is checked when the profile's colour lies outside 0 to 15; the mask then still gives a
  // valid table index.
  if (*fg < 0) *fg = Opts.ColorFore & 15;
  if (*bg < 0) *bg = Opts.ColorBack & 15;
}

// The check box counts before it is saved, so the previews follow it at once.
bool BoldShown(DLGLOOK* l) { return l->fonts ? os_QueryDlgItemCheck(l->fonts, ID_BOLD) != 0 : Opts.BoldFont != 0; }

void ColourPreview(DLGLOOK* l) {
  if (!l->colours) return;
  int fg, bg;
  Colours(l, &fg, &bg);
  int sub[3];
  for (int i = 0; i < 3; i++) {
    int s = os_DlgListSelected(l->colours, kSubstitutes[i]);
    // Row 0 is "(none)", so row 5 means colour 4. No selection (-1) is treated like "(none)".
    sub[i] = s > 0 ? s - 1 : fg; // "none": the text colour
  }
  SAMPLE lines[] = {{"Normal text in the chosen colours.", fg, bg}, {"Bold text.", sub[0], bg},
                    {"Blinking text.", sub[1], bg}, {"Italic (underlined) text.", sub[2], bg},
                    {" Reverse video ", bg, fg}};
  DrawPreview(l->colours, ID_CPREVIEW, l->colors, l->font, BoldShown(l), lines, 5, bg);
}

void FontPreview(DLGLOOK* l) {
  if (!l->fonts) return;
  int fg, bg;
  Colours(l, &fg, &bg);
  SAMPLE lines[] = {{"The quick brown fox jumps over the lazy dog.", fg, bg},
                    {"0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_{|}~", fg, bg},
                    {"\xC9\xCD\xCD\xBB \xB0\xB1\xB2\xDB \xC4\xC5\xB3 \x80\x81\x82\x83\x84", fg, bg}};
  DrawPreview(l->fonts, ID_FPREVIEW, l->colors, l->font, BoldShown(l), lines, 3, bg);
}

// The number fields show the values of the chosen text colour.
void ShowRgb(DLGLOOK* l) {
  int fg, bg;
  Colours(l, &fg, &bg);
  ULONG c = l->colors[fg];
  // While the flag is set, LookPageProc ignores changes of the number fields. Otherwise TakeRgb
  // could read a half-filled set of fields back into the table.
  l->settingRgb = true;
  // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xAA5500 shows as 170, 85, 0.
  for (int k = 0; k < 3; k++) os_SetDlgItemInt(l->colours, ID_RED + (ULONG)k, (LONG)(c >> (16 - 8 * k)) & 0xFF);
  l->settingRgb = false;
}

// Typed values change the chosen colour in the table being edited, and its wells.
void TakeRgb(DLGLOOK* l) {
  int fg, bg;
  Colours(l, &fg, &bg);
  ULONG c = 0;
  for (int k = 0; k < 3; k++) {
    LONG v = 0;
    os_QueryDlgItemInt(l->colours, ID_RED + (ULONG)k, &v);
    // Only the low 8 bits of a field count, so 300 is taken as 44 and cannot spill into the
    // neighbouring colour part.
    c |= (ULONG)(v & 0xFF) << (16 - 8 * k);
  }
  // This changes the dialog's copy only; SysColors keeps the old value until dlg_LookRead. The
  // text and the background well of this index both show the same table entry, so both are
  // recoloured.
  l->colors[fg] = c;
  os_SetDlgItemColor(l->colours, ID_FORE + (ULONG)fg, c);
  os_SetDlgItemColor(l->colours, ID_BACK + (ULONG)fg, c);
}

// The field on the Window page may hold a value not yet applied to Opts, and it takes precedence
// over the profile's.
LONG CodePageShown(DLGLOOK* l) {
  LONG cp = Opts.CodePage;
  if (l->dialog) os_QueryDlgItemInt(l->dialog, ID_CODEPAGE, &cp);
  return cp;
}

// The font list for the code page and bold choice; the chosen font stays selected, and a font
// the catalogue does not offer is listed first as it stands.
void FillFonts(DLGLOOK* l) {
  // Remembered so that dlg_LookFollowCodePage can tell whether the list is out of date.
  l->codePage = CodePageShown(l);
  l->bold = os_QueryDlgItemCheck(l->fonts, ID_BOLD) != 0;
  dlg_FillFontList(l->fonts, ID_FONTS, l->codePage, l->bold, l->font.c_str(), l->list);
}

void FillCharsets(DLGLOOK* l) {
  os_DlgListClear(l->fonts, ID_CHARSET);
  for (const std::string& n : os_SplitText(os_GetText(10346))) os_DlgListAdd(l->fonts, ID_CHARSET, n.c_str());
  LONG cp = CodePageShown(l);
  // A code page outside the five leaves the list without a selection.
  int sel = -1;
  for (int i = 0; i < 5; i++)
    if (dlg_CodePages[i] == cp) sel = i;
  os_DlgListSelect(l->fonts, ID_CHARSET, sel);
}

// Serves both pages and tells them apart by comparing page with l->colours. The previews are drawn
// from the controls' present state, so nothing here writes to Opts.
MRESULT LookPageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2) {
  DLGLOOK* l = Look(page);
  if (msg == WM_CONTROL && l) {
    ULONG id = dlg_ControlId(mp1), code = dlg_ControlCode(mp1);
    if (page == l->colours) {
      if (id >= ID_RED && id <= ID_RED + 2 && code == OS_CN_CHANGED) {
        if (l->settingRgb) return 0;
        TakeRgb(l);
      } else if (id >= ID_FORE && id < ID_FORE + 16) {
        // Another text colour was picked, so the number fields must change to its values.
        ShowRgb(l);
      }
      // The font preview uses the chosen colours too, hence both are redrawn.
      ColourPreview(l);
      FontPreview(l);
    } else if (id == ID_FONTS && code == OS_CN_SELECT) {
      std::string desc = dlg_FontRowDesc(l->list, os_DlgListSelected(page, ID_FONTS));
      // With no row selected the description is empty and the font chosen before is kept.
      if (!desc.empty()) l->font = desc;
      FontPreview(l);
      ColourPreview(l);
    } else if (id == ID_CHARSET && code == OS_CN_SELECT) {
      int row = os_DlgListSelected(page, ID_CHARSET);
      if (row >= 0 && row < 5 && dlg_CodePages[row] != CodePageShown(l)) {
        // The field must be set before FillFonts, which reads the code page back from it through
        // CodePageShown.
        if (l->dialog) os_SetDlgItemInt(l->dialog, ID_CODEPAGE, dlg_CodePages[row]);
        FillFonts(l);
      }
    } else if (id == ID_BOLD && code == OS_CN_CLICKED) {
      FillFonts(l);
      FontPreview(l);
    }
    return 0;
  }
  return dlg_PageDefault(page, msg, mp1, mp2);
}
} // namespace

// Either page pointer may be null, and the functions below skip the work for a page that is
// absent.
void dlg_LookAdd(HWND dialog, DLGLOOK* l) {
  l->dialog = dialog;
  l->colours = os_DlgTabAddPage(dialog, DLG_TABS, 19010, nullptr, LookPageProc, l);
  l->fonts = os_DlgTabAddPage(dialog, DLG_TABS, 19016, nullptr, LookPageProc, l);
  // A fixed-pitch font keeps the padded columns made by FontText aligned.
  if (l->fonts) os_SetDlgItemFont(l->fonts, ID_FONTS, "10.Monospace");
}

void dlg_LookFill(DLGLOOK* l) {
  // Font and colours are edited as copies, so Cancel has nothing to undo. They must be set before
  // the lists and previews, which read them.
  l->font = Opts.WinFont;
  memcpy(l->colors, SysColors, sizeof l->colors);
  if (l->colours) {
    std::vector<std::string> names = os_SplitText(os_GetText(9610));
    for (int i = 0; i < 16; i++) {
      os_SetDlgItemColor(l->colours, ID_FORE + (ULONG)i, SysColors[i]);
      os_SetDlgItemColor(l->colours, ID_BACK + (ULONG)i, SysColors[i]);
    }
    // An index out of range checks no well, and dlg_LookRead then leaves the option as it was.
    if (Opts.ColorFore >= 0 && Opts.ColorFore < 16) os_SetDlgItemCheck(l->colours, ID_FORE + (ULONG)Opts.ColorFore, 1);
    if (Opts.ColorBack >= 0 && Opts.ColorBack < 16) os_SetDlgItemCheck(l->colours, ID_BACK + (ULONG)Opts.ColorBack, 1);
    for (int s = 0; s < 3; s++) {
      os_DlgListClear(l->colours, kSubstitutes[s]);
      os_DlgListAdd(l->colours, kSubstitutes[s], "(none)");
      for (int i = 0; i < 16 && (size_t)i < names.size(); i++) os_DlgListAdd(l->colours, kSubstitutes[s], names[(size_t)i].c_str());
      int32_t v = *SubstituteValue(s);
      // Rows run from 0 to 16. Any other value selects nothing, which dlg_LookRead takes as
      // "unchanged".
      os_DlgListSelect(l->colours, kSubstitutes[s], v >= 0 && v <= 16 ? v : -1);
    }
    // Comes after the wells are checked, because the fields show the colour chosen there.
    ShowRgb(l);
  }
  if (l->fonts) {
    FillCharsets(l);
    FillFonts(l);
  }
  ColourPreview(l);
  FontPreview(l);
}

// Applies the pages to Opts. A choice that is missing (-1, or an empty font) leaves its option
// alone.
void dlg_LookRead(DLGLOOK* l) {
  if (l->colours) {
    int fg = Chosen(l->colours, ID_FORE), bg = Chosen(l->colours, ID_BACK);
    if (fg >= 0) Opts.ColorFore = fg;
    if (bg >= 0) Opts.ColorBack = bg;
    for (int s = 0; s < 3; s++) {
      int sel = os_DlgListSelected(l->colours, kSubstitutes[s]);
      if (sel >= 0) *SubstituteValue(s) = sel;
    }
  }
  if (l->fonts && !l->font.empty()) snprintf(Opts.WinFont, sizeof Opts.WinFont, "%s", l->font.c_str());
  // The file is written and the windows repainted only when a colour really differs. If saving
  // fails the error is shown, but the new table stays in use for this run.
  if (l->colours && memcmp(l->colors, SysColors, sizeof l->colors) != 0) {
    // The table belongs to every profile: it is kept in the options directory.
    memcpy(SysColors, l->colors, sizeof l->colors);
    FILENAME fn(Main.workDir, ProgOpts.OptsPath, "colortable.cfg");
    if (vio_SaveColors(fn) != 0) os_ShowFileError(fn, errno);
    vio_InvalidateAll();
  }
}

void dlg_LookFollowCodePage(DLGLOOK* l) {
  // Does nothing while the code page equals the one the list was made for, so it can be called
  // without a prior check.
  if (!l->fonts || CodePageShown(l) == l->codePage) return;
  FillCharsets(l);
  FillFonts(l);
  FontPreview(l);
}

namespace {
std::string FontText(const OT_FONTENTRY& e) {
  char t[96];
  snprintf(t, sizeof t, "%-40s %2d x %d", e.face, (int)e.cellw, (int)e.cellh);
  return t;
}
} // namespace

int dlg_FillFontList(HWND page, ULONG id, LONG codePage, bool bold, const char* desc, std::vector<OT_FONTENTRY>& rows) {
  std::vector<OT_FONTENTRY> found(FONTLIST_MAX);
  LONG n = ot_QueryFixedFonts(found.data(), FONTLIST_MAX, page, codePage, bold);
  // A negative count from the query is treated as an empty list.
  found.resize((size_t)std::max<LONG>(0, n));
  char face[OPTS_FONTLEN];
  LONG cw = 0, ch = 0;
  vio_ParseFontDesc(desc, face, sizeof face, &cw, &ch);
  int select = -1;
  for (size_t i = 0; i < found.size(); i++)
    if (strcmp(found[i].face, face) == 0 && found[i].cellw == cw && found[i].cellh == ch) select = (int)i;
  // A font not in the catalogue goes in at the front, so its index is 0 and the current choice
  // stays visible. An empty face adds no row, and the result is then -1.
  if (select < 0 && face[0]) {
    OT_FONTENTRY cur{};
    snprintf(cur.face, sizeof cur.face, "%s", face);
    cur.cellw = cw;
    cur.cellh = ch;
    found.insert(found.begin(), cur);
    select = 0;
  }
  // The rows must stay in step with the list, since dlg_FontRowDesc looks up a font by its list
  // row.
  rows = found;
  os_DlgListClear(page, id);
  for (const OT_FONTENTRY& e : rows) os_DlgListAdd(page, id, FontText(e).c_str());
  os_DlgListSelect(page, id, select);
  return select;
}

std::string dlg_FontRowDesc(const std::vector<OT_FONTENTRY>& rows, int row) {
  // Covers -1, the value for no selection, as well as rows past the end.
  if (row < 0 || (size_t)row >= rows.size()) return "";
  char desc[OPTS_FONTLEN];
  opts_MakeFont(desc, sizeof desc, rows[(size_t)row].face, rows[(size_t)row].cellw, rows[(size_t)row].cellh);
  return desc;
}
