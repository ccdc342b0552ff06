// The session profile notebook: every value row of the session option table on one of its
// pages. The rows the table binds to controls are filled and read by the table's binding; the
// hand-laid pages add the lists, plug-in pages and previews. Nothing reaches Opts before OK,
// Save or Save As, so Cancel leaves the session as it was.
#include "dialogs/dlg_internal.h"

#include <cstring>

#include "comm/subsys.h"
#include "core/tevmain.h"
#include "tev/cmdids.h"
#include "settings/opts.h"
#include "settings/progopts.h"


namespace {

// ---- the pages made from the table -------------------------------------------------------
const char* const kFKeyNames[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
                                  "Shift-F1", "Shift-F2", "Shift-F3", "Shift-F4", "Shift-F5", "Shift-F6",
                                  "Shift-F7", "Shift-F8", "Shift-F9", "Shift-F10", "Shift-F11", "Shift-F12"};

// Each key has to name a row of optlist, since dlg_GenPageInit gets these items together with that
// table. Bars split a label into the caption and its choices, so the scroll lock row offers three.
const DLGITEM kTerminal[] = {
    {"ScrlLock", "Scroll Lock key|is ignored|starts local typing|toggles doorway mode"},
    {"CtrlChars", "Show control characters (^A, ^B ...) instead of executing them"},
    {"DumpMode", "Show incoming data as a hex dump"},
    {"StripHiBit", "Strip the high bit of received bytes"},
    {"Echo", "Local echo (half duplex)"},
    {"EchoCrOnly", "Local echo of CR only"},
    {"Host", "Echo received characters back (host mode)"},
    {"InCR", "Incoming CR becomes CR/LF"},
    {"Beep", "Sound and beep"},
    {"Software7E1", "7E1 framing done in software"},
    {"DoTrans", "Apply the character translation profile"},
    {"AscTrace", "Write the text trace file"},
    {"BinTrace", "Write the binary trace files"},
};
const DLGITEM kModem[] = {
    {"MdmIni", "Initialisation"},
    {"MdmDial", "Dial command %d"},
    {"MdmHangup", "Hang up"},
    {"MdmAnswerOn", "Auto answer on"},
    {"MdmAnswerOff", "Auto answer off"},
    {"MdmDtrOn", "Obey DTR"},
    {"MdmDtrOff", "Ignore DTR"},
    {"ModemLoadInit", "Send the initialisation after loading a profile"},
    {"ModemDtrHangup", "Hang up by dropping DTR"},
    {"ModemInitCD", "Initialise even while the carrier is detected"},
};
// Logging can also change CaptStatus behind this page: with CaptDc2Dc4 set, LogFile stores 2 in it
// on byte 18 and 0 on byte 20. CaptAppend is consulted by cp_CaptFile when it opens the log, so a
// new setting does not touch a file already open.
const DLGITEM kLogging[] = {
    {"CaptStatus", "Log to the capture file"},
    {"CaptDc2Dc4", "DC2 and DC4 from the host switch logging on and off"},
    {"CaptHeading", "Log session headings (connect time ...)"},
    {"CaptAppend", "Append to an existing log file"},
    {"CaptDefaultName", "Default log file name"},
};
const DLGITEM kAutoMacros[] = {
    {"AutoMacShort", "Typed abbreviations|Abbreviation|Stands for", 700, 0, 0, "AutoMacLong"},
    {"AutoReplyIn", "Auto-replies|When the host sends|Reply", 710, 0, 0, "AutoReplyOut"},
};
const DLGITEM kButtons[] = {
    {"UserDesc", "User buttons|Label|Action", 720, 0, 0, "UserValue"},
};
const DLGITEM kWindow[] = {
    {"WinWidth", "Columns"},
    {"WinHeight", "Rows"},
    {"Dynamic", "When the window is resized|keep font and cells|fit the font|fit rows and columns"},
    {"CodePage", "Code page"},
    {"JumpScroll", "Scroll in jumps of|one line|an eighth of the screen|a quarter|half the screen", 20290},
    {"ShowMenu", "Show the menu"},
    {"ShowToolbar", "Show the tool bar"},
    {"ShowStatusline", "Show the status line"},
    {"ShowUserbar", "Show the user buttons"},
    {"ShowScrollbar", "Show the scroll bar"},
    {"ShowChat", "Show the local typing window"},
    {"ShowSnippets", "Show the snippets window"},
    {"BigCursor", "Block cursor"},
    {"CursorBlink", "Blinking cursor"},
};
// One item covers the whole page: the label is empty and the captions come from kFKeyNames, so
// element 0 is F1 and element 12 is Shift-F1. Only a pointer to the names is kept, so their order
// and number must follow the FKey row.
const DLGITEM kFKeys[] = {{"FKey", "", 0, 0, 0, nullptr, false, kFKeyNames}};

#define PAGE(id, title, items) {id, title, items, (int)(sizeof items / sizeof items[0])}
// The template number stands here and again in the page's kPages row, and the two must agree:
// dlg_ProfilePages is built from the row, while the page itself is made from this definition.
const DLGPAGEDEF kTerminalPage = PAGE(19013, "Terminal", kTerminal);
const DLGPAGEDEF kModemPage = PAGE(19004, "Modem", kModem);
const DLGPAGEDEF kLoggingPage = PAGE(19012, "Logging", kLogging);
const DLGPAGEDEF kAutoMacrosPage = PAGE(19020, "Macros", kAutoMacros);
const DLGPAGEDEF kButtonsPage = PAGE(19017, "Buttons", kButtons);
const DLGPAGEDEF kWindowPage = PAGE(19021, "Window", kWindow);
const DLGPAGEDEF kFKeysPage = PAGE(19008, "F-Keys", kFKeys);
#undef PAGE

// Notebook order, and the event that opens each page.
enum PAGEKIND { GEN, DEVICE, EMULATION, TRANSFER, COLOURS, FONTS };
struct PAGEROW {
  ULONG templateId;
  ULONG event;
  PAGEKIND kind;
  const DLGPAGEDEF* def;
};
// A row's index is also its tab number, its slot in gen and its place in dlg_ProfilePages. COLOURS
// has to come before FONTS, because one dlg_LookAdd call supplies both pages. The Window row has
// event 0, so a caller passing 0 lands there, at index 11.
const PAGEROW kPages[] = {
    {19002, CMD_PAGEDEVICE, DEVICE, nullptr},     {19013, CMD_PAGETERMINAL, GEN, &kTerminalPage},
    {19004, CMD_PAGEMODEM, GEN, &kModemPage},      {19005, CMD_PAGETRANSFER, TRANSFER, nullptr},
    {19014, CMD_PAGEEMULATION, EMULATION, nullptr}, {19008, CMD_PAGEFKEYS, GEN, &kFKeysPage},
    {19010, CMD_PAGECOLOURS, COLOURS, nullptr},   {19016, CMD_PAGEFONTS, FONTS, nullptr},
    {19012, CMD_PAGELOGGING, GEN, &kLoggingPage},  {19020, CMD_PAGEAUTOMACROS, GEN, &kAutoMacrosPage},
    {19017, CMD_PAGEBUTTONS, GEN, &kButtonsPage},  {19021, 0, GEN, &kWindowPage},
};
const int kPageCount = (int)(sizeof kPages / sizeof kPages[0]);

// Lives on the heap for one run of the dialog. gen has a slot for each of the 12 pages, but just
// the 7 GEN rows use theirs; the others keep a null page, which ReadPages and FillPages test for.
struct PROFILEDLG {
  DLGGENPAGE gen[kPageCount];
  DLGSUBPAGE device, emulation, transfer;
  DLGLOOK look;
  std::vector<HWND> pages; // in notebook order
  HWND dialog = nullptr;
  HWND transferPage = nullptr;
};

// Pages into the record: the table's rows, then what the pages show besides.
void ReadPages(PROFILEDLG* s) {
  for (HWND p : s->pages) opts_DialogRead(p);
  for (DLGGENPAGE& g : s->gen)
    if (g.page) dlg_GenPageRead(&g);
  // Reading a sub-page closes its plug-in page to collect the fields into the working copy, copies
  // changed strings and the selected subsystem into Opts, then shows the plug-in again.
  dlg_SubPageRead(&s->device);
  dlg_SubPageRead(&s->emulation);
  dlg_SubPageRead(&s->transfer);
  // dlg_TransferListsRead does not check its page, unlike dlg_SubPageRead, so the test is made
  // here.
  if (s->transfer.page) dlg_TransferListsRead(s->transfer.page);
  dlg_LookRead(&s->look);
}

void FillPages(PROFILEDLG* s) {
  for (HWND p : s->pages) opts_DialogFill(p);
  for (DLGGENPAGE& g : s->gen)
    if (g.page) dlg_GenPageFill(&g);
  dlg_SubPageFill(&s->device);
  dlg_SubPageFill(&s->emulation);
  dlg_SubPageFill(&s->transfer);
  if (s->transfer.page) dlg_TransferListsFill(s->transfer.page);
  dlg_LookFill(&s->look);
}

void Read(void* state) { ReadPages((PROFILEDLG*)state); }

// The font page follows a code page typed on the Window page.
void Shown(void* state) { dlg_LookFollowCodePage(&((PROFILEDLG*)state)->look); }

// Save and Save As: the pages are applied, then the profile written.
void Command(HWND d, ULONG id, void* state) {
  if (id != DLG_SAVE && id != DLG_SAVEAS) return;
  ReadPages((PROFILEDLG*)state);
  char cur[OPTS_NAMEMAX] = "";
  opts_CurrentName(cur, sizeof cur);
  // A session without a current name has nothing to write back to, so Save acts as Save As and
  // opts_Save gets a nullptr.
  bool as = id == DLG_SAVEAS || !cur[0];
  if (opts_Save(as ? nullptr : cur) != 0) os_MessageBox(d, os_GetText(9215), OS_MB_ERROR);
  os_DismissDlg(d, 1); // the pages are applied either way
}

// opts points at the first of count strings of size bytes each, lying one after another: string i
// starts at opts + i * size. Both pointers lead straight into Opts, so the sub-page functions
// write the session without going through the table's binding.
void SetUpSubPage(DLGSUBPAGE* p, int kind, ULONG list, int32_t* active, char* opts, int count, int size) {
  p->kind = kind;
  p->list = list;
  p->active = active;
  p->opts = opts;
  p->count = count;
  p->size = size;
}
} // namespace

const ULONG dlg_ProfilePages[] = {kPages[0].templateId, kPages[1].templateId, kPages[2].templateId,
                                   kPages[3].templateId, kPages[4].templateId, kPages[5].templateId,
                                   kPages[6].templateId, kPages[7].templateId, kPages[8].templateId,
                                   kPages[9].templateId, kPages[10].templateId, kPages[11].templateId};
const int dlg_ProfilePageCount = kPageCount;
static_assert(sizeof dlg_ProfilePages / sizeof dlg_ProfilePages[0] == kPageCount, "one topic a page");

// Returns 0 when the dialog did not open, otherwise what os_ProcessDlg gives. event chooses the
// first page shown; one that no row has leaves the Device page, index 0.
int dlg_SessionProfile(ULONG event) {
  if (ProgAdmin.DisableSessionProfile) {
    os_LogStdErr("dlg_SessionProfile: switched off by the administrator\n");
    return 0;
  }
  if (ProgOpts.ProtectOpts && prog_AskPassword() != 1) return 0;
  PROFILEDLG* s = new PROFILEDLG;
  DLGNOTEBOOK nb = {dlg_ProfilePages, kPageCount, 19001, Read, Command, Shown, s};
  HWND d = os_LoadDlg(Main.hwndMainWin, 19001, dlg_NotebookProc, &nb);
  if (!d) {
    delete s;
    return 0;
  }
  s->dialog = d;
  // The binding is shared with the program settings dialog, so it is emptied before the session
  // table is bound and again at the end.
  opts_BindReset();
  opts_BindDialog(optlist, OPTLIST_ROWS);
  SetUpSubPage(&s->device, SS_DEVICE, 20701, &Opts.ActiveDevice, Opts.DeviceOpts[0], OPTS_MAXDEVICES,
               (int)sizeof Opts.DeviceOpts[0]);
  SetUpSubPage(&s->emulation, SS_EMULATION, 20702, &Opts.ActiveEmulation, Opts.EmulationOpts[0],
               OPTS_MAXEMULATIONS, (int)sizeof Opts.EmulationOpts[0]);
  SetUpSubPage(&s->transfer, SS_TRANSFER, 20703, &Opts.ActiveTransfer, Opts.TransferOpts[0], OPTS_MAXTRANSFERS,
               (int)sizeof Opts.TransferOpts[0]);
  int open = 0;
  for (int i = 0; i < kPageCount; i++) {
    const PAGEROW& p = kPages[i];
    HWND page = nullptr;
    switch (p.kind) {
    case GEN:
      dlg_GenPageInit(&s->gen[i], p.def, optlist, OPTLIST_ROWS);
      page = dlg_GenPageAdd(d, &s->gen[i]);
      break;
    case DEVICE: page = dlg_SubPageAdd(d, &s->device, p.templateId); break;
    case EMULATION: page = dlg_SubPageAdd(d, &s->emulation, p.templateId); break;
    case TRANSFER: page = dlg_SubPageAdd(d, &s->transfer, p.templateId); break;
    case COLOURS:
      dlg_LookAdd(d, &s->look);
      page = s->look.colours;
      break;
    case FONTS: page = s->look.fonts; break;
    }
    s->pages.push_back(page);
    if (p.event == event) open = i;
  }
  // Every page must exist by now: filling walks s->pages and the gen slots, and a sub-page without
  // a window is skipped.
  FillPages(s);
  os_DlgTabSelect(d, DLG_TABS, open);
  int rc = os_ProcessDlg(d);
  // The window goes before the state, because the sub-page procedures keep pointers into s.
  os_DestroyWindow(d);
  opts_BindReset();
  delete s;
  return rc;
}
