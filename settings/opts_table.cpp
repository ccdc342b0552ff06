// The session option table and the built-in defaults of a session profile.
// The row order is the order of the keys in every profile file.
#include <cstring>

#include "platform/vplat.h"
#include "settings/opts.h"

// Ties each key of a session profile to its place in the one global Opts, so the generic line
// reader and writer can fill and save it without knowing its fields. opts_Load calls
// opts_SetDefaults before it reads, so the profile's keys override defaults, and
// opts_CompactMacros afterwards to close gaps in the macro lists. A font is kept as one text,
// which opts_MakeFont builds and opts_FontName and opts_FontSize take apart.
OPTS Opts;

// The member's name doubles as the key in the file, so renaming a member changes the profile
// format. The reader stores an int32_t through the pointer, hence the length of 4.
#define F(key, ctl) {#key, &Opts.key, OPT_FLAG, 4, 0, 0, ctl}
#define N(key, lo, hi, ctl) {#key, &Opts.key, OPT_NUMBER, 4, lo, hi, ctl}
#define S(key, ctl) {#key, Opts.key, OPT_STRING, (int32_t)sizeof Opts.key, 0, 0, ctl}
// The length is that of one element and Max the element count: with elements of 40 bytes, entry 3
// starts at byte 120. The reader refuses an index of Max or more.
#define A(key, ctl) {#key, Opts.key, OPT_ARRAY, (int32_t)sizeof Opts.key[0], 0, \
                     (int32_t)(sizeof Opts.key / sizeof Opts.key[0]), ctl}
#define SECTION(name) {#name, nullptr, OPT_SECTION, 0, 0, 0, -1}
// Keeps the key known, so a profile that still has it loads without the unknown option warning.
// Its value is dropped and the key is not written again.
#define OBSOLETE(name) {#name, nullptr, OPT_OBSOLETE, 0, 0, 0, -1}

// The first matching row wins, and an array row matches on the start of the key alone. A new key
// such as MdmDialTone would be caught by MdmDial unless its row came first.
OPTENTRY optlist[] = {
  SECTION(OPTS_DEVICE),
  N(ActiveDevice, 0, 0, 0),
  A(DeviceOpts, 0),
  S(TimeoutString, 21044),
  N(TimeoutControl, 0, 0, 20320),
  N(TimeoutTime, 0, 3600, 20907),
  F(Standby, 20454),
  F(NoStats, 20417),

  SECTION(OPTS_TERMINAL),
  N(ScrlLock, 0, 0, 20301),
  F(CtrlChars, 20407),
  F(DumpMode, 20408),
  F(AscTrace, 20465),
  F(BinTrace, 20466),
  F(StripHiBit, 20414),
  F(Echo, 20411),
  F(Host, 20409),
  F(InCR, 20410),
  F(Beep, 20445),
  F(Software7E1, 20404),
  F(DoTrans, 20450),
  F(EchoCrOnly, 20464),

  SECTION(OPTS_CAPTURE),
  F(CaptStatus, 20405),
  F(CaptDc2Dc4, 20453),
  F(CaptHeading, 20428),
  F(CaptAppend, 20402),

  SECTION(OPTS_TRANSFER),
  S(TransAltDir, 21001),
  S(TransAutoRemove, 21002),
  N(ActiveTransfer, 0, 0, 0),
  A(TransferOpts, 0),
  N(AsciiDelay, 0, 500, 20903),
  N(AsciiDelay2, 0, 2000, 20904),
  N(ExistActionOldDate, 0, 0, 0),
  N(ExistActionSameDate, 0, 0, 0),
  N(ExistActionNewerDate, 0, 0, 0),
  N(ExistActionNoDate, 0, 0, 0),
  F(GuessUploadName, 20468),
  F(ZCheat, 20420),
  F(ZNoWait, 20422),
  F(ZAutoDownload, 20427),
  F(AsciiCRLF, 0),
  F(StartTap, 20435),
  F(TransHighPrio, 20439),
  F(RenameOld, 20452),

  SECTION(OPTS_EMULATION),
  N(ActiveEmulation, 0, 0, 0),
  A(EmulationOpts, 0),
  N(VTPrintTimeout, 0, 3600, 20908),
  F(VTStripSeq, 20429),

  SECTION(OPTS_SAFETY),
  S(CaptDefaultName, 21012),

  SECTION(OPTS_MODEM),
  S(MdmIni, 21030),
  A(MdmDial, 21031),
  S(MdmHangup, 21035),
  S(MdmAnswerOn, 21036),
  S(MdmAnswerOff, 21037),
  S(MdmDtrOn, 21042),
  S(MdmDtrOff, 21043),
  F(ModemLoadInit, 20430),
  F(ModemDtrHangup, 20442),
  F(ModemInitCD, 20446),

  SECTION(OPTS_MACROS),
  A(UserDesc, 0),
  A(UserValue, 0),
  A(AutoMacShort, 0),
  A(AutoMacLong, 0),
  A(AutoReplyIn, 0),
  A(AutoReplyOut, 0),
  A(FKey, 21060),

  SECTION(OPTS_WINDOW),
  N(WinWidth, 20, 250, 20900),
  N(WinHeight, 10, 80, 20901),
  S(WinFont, 0),
  N(ColorBack, 0, 0, 0),
  N(ColorFore, 0, 0, 0),
  N(Dynamic, 0, 0, 20280),
  N(JumpScroll, 0, 0, 0),
  N(CodePage, 100, 9999, 20906),
  F(ShowScrollbar, 20431),
  F(ShowToolbar, 20432),
  F(ShowStatusline, 20433),
  F(ShowUserbar, 20455),
  F(ShowChat, 20434),
  F(ShowSnippets, 20460),
  F(ShowMenu, 20461),
  F(BigCursor, 20449),
  F(CursorBlink, 20413),
  F(BoldFont, 20467),
  F(MaxBorderInBgColor, 20469),

  SECTION(OPTS_HIDDEN),
  N(ColorItalic, 0, 16, 0),
  N(ColorBlink, 0, 16, 0),
  N(ColorBold, 0, 16, 0),

  OBSOLETE(ScrollbackLines), OBSOLETE(BrWinFont), OBSOLETE(MdmConnectStr), OBSOLETE(MdmBusyStr),
  OBSOLETE(MdmCancelStr), OBSOLETE(MdmDropStr), OBSOLETE(UnitDisplay), OBSOLETE(VTKeys),
  OBSOLETE(VTColor), OBSOLETE(VTPadDisabled), OBSOLETE(ClipQuick), OBSOLETE(ClipNoAddCR),
  OBSOLETE(ClipIndent), OBSOLETE(QuoteSmart), OBSOLETE(QuoteWidth), OBSOLETE(Password),
  OBSOLETE(AutoOptsSave), OBSOLETE(NoQuitWhenOnline), OBSOLETE(NoClickSend),
  OBSOLETE(DisableRxTxLeds), OBSOLETE(NoEasterEggs), OBSOLETE(HideOnDial), OBSOLETE(CDToFront),
  OBSOLETE(HideOnTransfer), OBSOLETE(EndXferToFront), OBSOLETE(SafWarnNoRTS),
  OBSOLETE(SafAskClrCapt), OBSOLETE(SafAskQuit), OBSOLETE(SafAskHangup), OBSOLETE(SafAskPhbkDel),
  OBSOLETE(ProtectOpts), OBSOLETE(ProtectEditPhoneBk), OBSOLETE(ProtectUnlockFKeys),
  OBSOLETE(CaptSize), OBSOLETE(BackSpace), OBSOLETE(InitialHelp),
};

#undef F
#undef N
#undef S
#undef A
#undef SECTION
#undef OBSOLETE

static void SetText(char* field, size_t size, const char* text) {
  // strncpy adds no NUL when the text fills the count, hence the next line.
  strncpy(field, text, size - 1);
  field[size - 1] = 0;
}
#define SETTEXT(field, text) SetText(field, sizeof field, text)

void opts_SetDefaults(OPTS* o) {
  memset(o, 0, sizeof *o);
  // The ten bytes are the tag with its blank, a version of four characters, the NUL and 0x1a; a
  // version of another length needs another count.
  memcpy(o->Version, "TEV " TEV_VERSION "\0\x1a", 10);
  o->Size = OPTS_SIZE;

  o->ActiveDevice = 1;
  SETTEXT(o->DeviceOpts[1], "[1]:38400-8N1|9|250");
  SETTEXT(o->TimeoutString, "^!");
  o->NoStats = 1;

  o->Beep = 1;
  o->DoTrans = 1;

  // A flag may also hold 2, which the writer spells as maybe: this default is saved as
  // CaptStatus=maybe.
  o->CaptStatus = 2;
  o->CaptHeading = 1;
  o->CaptAppend = 1;

  SETTEXT(o->TransAltDir, "QW?|MO?|TU?|WE?|TH?|FR?|SA?|SU?");
  SETTEXT(o->TransAutoRemove, "TMP");
  o->ActiveTransfer = 2;
  o->AsciiDelay = 20;
  o->GuessUploadName = 1;
  o->ZAutoDownload = 1;
  o->AsciiCRLF = 2;
  o->StartTap = 1;

  o->ActiveEmulation = 1;
  o->VTStripSeq = 1;

  SETTEXT(o->CaptDefaultName, "TEV^3^2.LOG");

  SETTEXT(o->MdmIni, "AT&F^M");
  // Germany dials by pulse; every dial command builds on the first.
  const char* dial = strcmp(os_GetText(9122), "049") == 0 ? "ATDP ^#^M" : "ATDT ^#^M";
  SETTEXT(o->MdmDial[0], dial);
  SETTEXT(o->MdmDial[1], dial);
  snprintf(o->MdmDial[2], sizeof o->MdmDial[2], "ATZ0^M~~~~%s", dial);
  snprintf(o->MdmDial[3], sizeof o->MdmDial[3], "ATZ1^M~~~~%s", dial);
  SETTEXT(o->MdmHangup, "+++~~~~ATH^M");
  SETTEXT(o->MdmAnswerOn, "ATS0=1^M");
  SETTEXT(o->MdmAnswerOff, "ATS0=0^M");
  SETTEXT(o->MdmDtrOn, "+++~~~~AT&D2^M~~ATO^M~~^H^H^H");
  SETTEXT(o->MdmDtrOff, "+++~~~~AT&D0^M~~ATO^M~~^H^H^H");
  o->ModemLoadInit = 1;
  o->ModemDtrHangup = 1;

  SETTEXT(o->UserDesc[0], "Minihost");
  // Entries 1 to 9 are named by their own digit; the memset above already supplied the NUL behind
  // it.
  for (int i = 1; i <= 9; i++) o->UserDesc[i][0] = (char)('0' + i);
  SETTEXT(o->UserValue[0], "^RUN=MINIHOST.TRX");

  o->WinWidth = 80;
  o->WinHeight = 24;
  opts_MakeFont(o->WinFont, sizeof o->WinFont, "System VIO", 8, 14);
  o->ColorFore = 7;
  o->Dynamic = 1;
  o->JumpScroll = 1;
  o->CodePage = 437;
  o->ShowToolbar = 1;
  o->ShowStatusline = 1;
  o->ShowUserbar = 1;
  o->ShowMenu = 1;
  o->CursorBlink = 1;
}

// ---- font descriptions -------------------------------------------------------------------
void opts_FontName(const char* desc, char* name, size_t size) {
  if (size == 0) return;
  // Two blanks end the name, so single blanks may occur in it: "System VIO  8 X 14" gives "System
  // VIO".
  const char* gap = desc ? strstr(desc, "  ") : nullptr;
  if (!gap) {
    snprintf(name, size, "%s", "<UNKNOWN>");
    return;
  }
  size_t n = (size_t)(gap - desc);
  if (n > size - 1) n = size - 1;
  memcpy(name, desc, n);
  name[n] = 0;
}

void opts_FontSize(const char* desc, int32_t* width, int32_t* height) {
  int w = 8, h = 12;
  const char* gap = desc ? strstr(desc, "  ") : nullptr;
  if (gap) {
    int a, b;
    // Both numbers must be found, else 8 by 12 stands; a and b keep a half-read size out of the
    // result.
    if (sscanf(gap + 2, "%d X %d", &a, &b) == 2) {
      w = a;
      h = b;
    }
  }
  if (width) *width = w;
  if (height) *height = h;
}

// A name with two blanks in a row would be cut there when read back.
void opts_MakeFont(char* desc, size_t size, const char* name, int32_t width, int32_t height) {
  if (size) snprintf(desc, size, "%s  %d X %d", name ? name : "", (int)width, (int)height);
}

// ---- compaction --------------------------------------------------------------------------
template <size_t S, size_t L, size_t N>
static void CompactPairs(char (&shortList)[N][S], char (&longList)[N][L]) {
  bool moved = true;
  // An entry rises at most one place in a pass, so passes repeat until none moves: "", "", "c"
  // becomes "", "c", "" and then "c", "", "".
  while (moved) {
    moved = false;
    for (size_t i = 0; i + 1 < N; i++) {
      if (shortList[i][0] == 0 && shortList[i + 1][0] != 0) {
        // Both halves move together, since a short text and its long one belong together by index
        // alone. Clearing the source makes it the gap for the next entry.
        memcpy(shortList[i], shortList[i + 1], S);
        memcpy(longList[i], longList[i + 1], L);
        memset(shortList[i + 1], 0, S);
        memset(longList[i + 1], 0, L);
        moved = true;
      }
    }
  }
}

// Only the short half decides whether a slot is empty; the order of the entries is kept.
void opts_CompactMacros(OPTS* o) {
  CompactPairs(o->AutoMacShort, o->AutoMacLong);
  CompactPairs(o->AutoReplyIn, o->AutoReplyOut);
}
