// vplat: the platform layer. Every other module reaches the operating system and the window
// toolkit only through the os_ functions and the small classes declared here; no Qt or system
// header is included by this file, so the core stays toolkit-free.
//
// Arrangement: basic types; life and log; strings and file names; threads and semaphores;
// files and the INI store; modules; windows, messages, timers and the painting surface;
// dialogs and message boxes; help, sound, printer, clipboard, shared memory.
// Services of one topic that grew large have their own header beside this one (os_*.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- basic types -------------------------------------------------------------------------
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef int BOOL;
typedef intptr_t MPARAM;   // message parameter: wide enough for a pointer
typedef intptr_t MRESULT;
typedef struct os_window_* HWND;    // opaque window handle
typedef struct os_module_* HMODULE; // opaque module handle (dlopen)
typedef struct os_font_* HFONT;     // opaque font handle
typedef struct os_help_* HHELP;     // opaque help handle

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define ARRAYMAX(a) (sizeof(a) / sizeof((a)[0]))

#if defined(__GNUC__)
#define OS_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define OS_PRINTF(f, a)
#endif

#define TEV_PRODUCT "TEV/Pro"
#define TEV_VERSION "4.15"

// ---- life --------------------------------------------------------------------------------
// os_Initialize(module, argc, argv) sets the platform up (the application object, the anchor);
// os_Initialize(-1 as module) shuts it down. Returns 0 on success.
int os_Initialize(HMODULE module, int argc = 0, char** argv = nullptr);
#define OS_SHUTDOWN ((HMODULE)(intptr_t)-1)
// Resource text by number from the compiled-in string table; "" when the number is unknown.
const char* os_GetText(ULONG id, HMODULE module = nullptr);
void os_SetLanguage(int language);
// Splits a "|"-list text into its items; a trailing separator adds no empty item.
std::vector<std::string> os_SplitText(const char* text, char sep = '|');
ULONG os_RelTime();                        // milliseconds since os_Initialize
ULONG os_RelTimeCoarse();                  // the same, cheaper, within a few milliseconds
void os_ThreadWinLoop2(void* anchor, HWND window); // runs the message loop until os_QuitLoop
void os_QuitLoop(int code);
void os_CoreLoop();                        // handles pending messages once, then returns
bool os_QuitPending();                     // the loop was asked to end before it started (a signal during start-up)
bool os_IsMainThread();
HMODULE os_SelfModule();                   // the library's own module (anchor value)

// ---- log ---------------------------------------------------------------------------------
// os_LogStdErr(nullptr) switches logging on (a second call makes it "hard": every line flushed
// and synced), os_LogStdErr((const char*)-1) closes it. Lines go to standard error and, when
// the environment variable TEV_LOG names a file, there too.
void os_LogStdErr(const char* format, ...) OS_PRINTF(1, 2);
void os_LogVStdErr(const char* format, va_list ap);
#define OS_LOG_END ((const char*)(intptr_t)-1)
void os_LogClose(); // the same as os_LogStdErr(OS_LOG_END)
void os_LogSetLevel(ULONG bits);
ULONG os_LogGetLevel();
int os_LogCheckLevel(ULONG bits); // nonzero when any of the bits is set
bool os_LogIsOn();
// Reports a broken internal contract (condition text, source module, line); the program goes on.
void os_AssertMsg(bool condition, const char* text, const char* file, int line, int flags);
#define OS_ASSERT(c) os_AssertMsg((c) ? true : false, #c, __FILE__, __LINE__, 0)
// Number of assertion reports so far (tests read it).
ULONG os_AssertCount();

// ---- strings -----------------------------------------------------------------------------
// STRING: an owned, zero-terminated byte text.
class STRING {
public:
  STRING() = default;
  STRING(const char* s) : s_(s ? s : "") {}
  STRING(const char* s, size_t n) : s_(s ? std::string(s, n) : std::string()) {}
  STRING(const std::string& s) : s_(s) {}
  const char* c_str() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }
  size_t Length() const { return s_.size(); }
  bool IsEmpty() const { return s_.empty(); }
  STRING& operator=(const char* s) { s_ = s ? s : ""; return *this; }
  STRING& operator+=(const char* s) { if (s) s_ += s; return *this; }
  STRING& operator+=(char c) { s_ += c; return *this; }
  STRING& Printf(const char* format, ...) OS_PRINTF(2, 3);
  STRING& AppendPrintf(const char* format, ...) OS_PRINTF(2, 3);
  std::string& Std() { return s_; }
  const std::string& Std() const { return s_; }
private:
  std::string s_;
};

// WSTRING: a UTF-16 text, for toolkit calls that want one; converts from and to code pages.
class WSTRING {
public:
  WSTRING() = default;
  explicit WSTRING(const char* utf8);
  WSTRING(const char* bytes, size_t n, int codepage); // bytes in code page 437/850/1250/1251/1280
  const char16_t* c_str() const { return s_.c_str(); }
  size_t Length() const { return s_.size(); }
  std::string Utf8() const;
  std::u16string& Std() { return s_; }
private:
  std::u16string s_;
};

// Converts between the program's 8-bit code pages and Unicode (iconv tables: CP437, CP1252
// for 850, CP1250, CP1251, CP1253 for 1280). Unknown code pages are taken as Latin-1.
char32_t os_CodePageToUnicode(int codepage, unsigned char c);
int os_UnicodeToCodePage(int codepage, char32_t u); // -1 when the page has no such character
// Pseudo code page for text that is UTF-8 (readers of cells, printer jobs).
#define OS_CP_UTF8 65001
void os_AppendUtf8(std::string& out, char32_t u);
// UTF-8 into UTF-32; a malformed sequence gives U+FFFD for its first byte.
std::u32string os_Utf8ToUtf32(const char* s, size_t n);
// The case-folded form of a character (for searches that ignore case beyond ASCII).
char32_t os_FoldCase(char32_t u);
// OEM (437) <-> ANSI (850 set, i.e. Windows-1252) text conversions, in place; unmappable
// characters stay as they are.
void os_OemToAnsi(char* s, size_t n);
void os_AnsiToOem(char* s, size_t n);

// BINARY: an owned byte buffer.
class BINARY {
public:
  BINARY() = default;
  BINARY(const void* p, size_t n) : b_((const BYTE*)p, (const BYTE*)p + n) {}
  BYTE* Data() { return b_.data(); }
  const BYTE* Data() const { return b_.data(); }
  size_t Size() const { return b_.size(); }
  void Resize(size_t n) { b_.resize(n); }
  void Append(const void* p, size_t n) { b_.insert(b_.end(), (const BYTE*)p, (const BYTE*)p + n); }
private:
  std::vector<BYTE> b_;
};

// FILENAME(a, b, c) joins a base directory, a settings directory and a file name; a later
// absolute part (starting with "/" or "~/") wins over what stands before it. Empty parts are
// skipped. "\" in stored names is taken as "/".
class FILENAME {
public:
  FILENAME(const char* a = nullptr, const char* b = nullptr, const char* c = nullptr);
  const char* c_str() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }
  const char* Name() const;       // the part after the last "/"
  STRING Directory() const;       // everything before the last "/" ("" when none)
  const char* Extension() const;  // from the last "." of Name(), "" when none
  bool Exists() const;
private:
  std::string s_;
};

// OSYS: questions about the system and file names.
class OSYS {
public:
  static STRING GetCurrentDir();
  static bool SetCurrentDir(const char* dir);
  static bool FileExists(const char* path);     // a regular file (or a device) that exists
  static bool DirExists(const char* path);
  static bool MakeDir(const char* path);        // with the missing parents
  static long long FileSize(const char* path);  // -1 when it does not exist
  static STRING HomeDir();                      // plug-ins and delivered files: beside the launcher, or <prefix>/lib/tev installed
  static STRING DataDir();                      // sample scripts and shared files: the home directory, or <prefix>/share/tev installed
  static STRING ExeFile();                      // the launcher itself
  static STRING TempDir();                      // $TMPDIR, else /tmp
  static STRING ConfigDir();                    // $XDG_CONFIG_HOME/tev (else ~/.config/tev)
  // $XDG_RUNTIME_DIR/tev-$UID (else /tmp/tev-$UID), ours with mode 0700; one planted by
  // another user is refused and a fresh private tev-$UID-XXXXXX beside it used instead.
  static STRING RuntimeDir();
  static STRING ErrorText(int err);             // the system's text for an error number
};

// ---- threads and semaphores --------------------------------------------------------------
typedef void (*OS_THREADFN)(void* argument);
// Starts a detached thread; returns a nonzero thread id, 0 on failure.
ULONG os_CreateThread(OS_THREADFN function, void* argument, const char* name = nullptr);
void os_Sleep(ULONG ms);
ULONG os_ThreadId();
// Process priority: 1 time critical (raised as far as the system allows), 0 normal.
void os_SetProcessPriority(int level);

struct os_eventsem_;
typedef os_eventsem_* HEV;
// Manual-reset event semaphore: posted stays posted until reset.
int os_EventSemCreate(HEV* sem, bool posted);
int os_EventSemDestroy(HEV sem);
int os_EventSemPost(HEV sem);
int os_EventSemReset(HEV sem);
// 0 when posted within ms (-1 waits for ever, 0 only tests); 640 (time-out) otherwise.
int os_EventSemWait(HEV sem, LONG ms);
#define OS_TIMEOUT 640

class EVENTSEM {
public:
  explicit EVENTSEM(bool posted = false) { os_EventSemCreate(&h_, posted); }
  ~EVENTSEM() { os_EventSemDestroy(h_); }
  EVENTSEM(const EVENTSEM&) = delete;
  EVENTSEM& operator=(const EVENTSEM&) = delete;
  void Post() { os_EventSemPost(h_); }
  void Reset() { os_EventSemReset(h_); }
  int Wait(LONG ms = -1) { return os_EventSemWait(h_, ms); }
  bool IsPosted() { return os_EventSemWait(h_, 0) == 0; }
  HEV Handle() { return h_; }
private:
  HEV h_ = nullptr;
};

// In-process mutex, recursive.
class FASTMUTEX {
public:
  FASTMUTEX();
  ~FASTMUTEX();
  FASTMUTEX(const FASTMUTEX&) = delete;
  FASTMUTEX& operator=(const FASTMUTEX&) = delete;
  void Lock();
  void Unlock();
  bool TryLock(ULONG ms);
private:
  void* m_;
};
class FASTLOCK { // scope guard
public:
  explicit FASTLOCK(FASTMUTEX& m) : m_(m) { m_.Lock(); }
  ~FASTLOCK() { m_.Unlock(); }
private:
  FASTMUTEX& m_;
};

// Named mutex shared by the processes of this user (flock on a file in the runtime directory);
// released by the kernel when its owner dies. Recursive within the process.
struct os_muxsem_;
typedef os_muxsem_* HMTX;
int os_MuxSemCreateNamed(HMTX* mutex, const char* name);
int os_MuxSemObtainTimed(HMTX mutex, LONG ms); // 0 when obtained, OS_TIMEOUT otherwise
int os_MuxSemRelease(HMTX mutex);
int os_MuxSemClose(HMTX mutex);

// ---- files -------------------------------------------------------------------------------
// File find: op 0 first (buffer holds the pattern, "*" and "?" wildcards, matched without
// regard to case), 1 next, 2 end. Returns 0 while a name was found; the buffer then holds the
// full path of the match. One search per handle.
struct OS_FINDBUF {
  char name[1024];
  void* state = nullptr;
};
int os_FileFindMgr(int op, OS_FINDBUF* buffer);
// '*' and '?' wildcard match without regard to case.
bool os_WildMatch(const char* pattern, const char* name);
// Reads a whole file; false when it cannot be read (errno kept; EINVAL when it is no regular file).
bool os_ReadFile(const char* path, std::string& out);
// Writes a whole file (atomic replace, flushed to disk with its directory); false on failure
// (errno kept).
bool os_WriteFile(const char* path, const void* data, size_t n);
// Opens a file for reading only when it is a regular file: the open never blocks (a FIFO or a
// device in place of a settings file). -1 with errno set, EINVAL for what is no regular file.
int os_OpenRegular(const char* path);
// The same as a stdio stream ("rb"); nullptr with errno set.
FILE* os_FopenRegular(const char* path);
// Opens (O_CREAT) a lock or state file in the runtime directory: no symbolic link is followed
// and the file must be a regular one of ours. -1 with errno set.
int os_OpenPrivate(const char* path, int flags);
// Flushes a finished file and, after a rename, the directory that holds it.
bool os_SyncFile(int fd);
void os_SyncDirOf(const char* path);
// The file error message (9408) for a file that cannot be read or written, in a box (none when
// unattended) and in the log.
void os_ShowFileError(const char* path, int err);

// The shared file-open service: fopen's modes with sharing rules. "w" (truncate) and "a"
// (position at the end) create, read-write, no sharing; "r+" read-write, no sharing; "r"
// read-only, others may read but not write; "b" changes nothing. None when the file cannot be
// opened or is held by another stream against the mode (errno EBUSY).
FILE* os_fopen(const char* name, const char* mode);
long long os_FileTime(const char* path);  // modification time (seconds since 1970), -1 if none
// The comment attribute of a file (user.xdg.comment); false where the file system has none.
bool os_SetFileComment(const char* path, const char* text);
bool os_QueryFileComment(const char* path, std::string& text);

struct OS_SWP { LONG x, y, cx, cy; ULONG flags; }; // flags: 1024 minimised, 2048 maximised

// ---- INI store ---------------------------------------------------------------------------
// One INI file ($XDG_CONFIG_HOME/tev/tev.ini, or $TEV_INI). Sections and keys are kept byte
// for byte (trailing spaces included). op 2 reads into buffer (returns length, 0 when absent),
// op 4 writes; writing a null or empty value deletes the key, a null key deletes the section.
#define OS_INI_READ 2
#define OS_INI_WRITE 4
int os_IniMgr(int op, int reserved, const char* section, const char* key, char* buffer, int size, int flags);
// Once-flag n of a section: returns its earlier state; set!=0 sets it.
int os_IniFlag(const char* section, int n, int set);
void os_IniFlush();
// Stored window placement under section/key ("x y cx cy flags"); nonzero when restored.
int os_RestoreWindowPos(const char* section, const char* key, HWND window);
void os_StoreWindowPos(const char* section, const char* key, HWND window);
// The stored placement record itself (y from the bottom, flags 2048 maximised).
bool os_IniReadWindowPos(const char* section, const char* key, OS_SWP* swp);
void os_IniWriteWindowPos(const char* section, const char* key, const OS_SWP* swp);

// ---- modules -----------------------------------------------------------------------------
HMODULE os_LoadModule(const char* path); // 0 when it cannot be loaded (reason logged)
void* os_QueryProcAddr(HMODULE module, const char* name);
void os_FreeModule(HMODULE module);
const char* os_ModuleError();            // last load error text
int os_QueryNumTEVs();                   // this instance's number, 0 for the first
void os_ReleaseInstance();               // gives the instance slot back (at shutdown)

// ---- windows and messages ----------------------------------------------------------------
// Window messages. Values below 1024 are the platform's; 1024 and up are the program's own
// (1030 data available ... 1039, told by the modules that use them).
enum : ULONG {
  WM_CREATE = 1, WM_DESTROY = 2, WM_SIZE = 5, WM_ACTIVATE = 6, WM_SETFOCUS = 7, WM_KILLFOCUS = 8,
  WM_PAINT = 15, WM_CLOSE = 16, WM_TIMER = 275, WM_COMMAND = 273, WM_CHAR = 258,
  WM_KEYDOWN = 256, WM_KEYUP = 257, WM_MOUSEMOVE = 512, WM_BUTTON1DOWN = 513,
  WM_BUTTON1UP = 514, WM_BUTTON1DBLCLK = 515, WM_BUTTON2DOWN = 516, WM_BUTTON2UP = 517,
  WM_BUTTON3DOWN = 519, WM_BUTTON3UP = 520, WM_MOUSEWHEEL = 522, WM_CONTEXTMENU = 123,
  WM_VSCROLL = 277, WM_HSCROLL = 276, WM_MINMAX = 36, WM_USER = 1024
};
// Window procedure: returns what the message asks for; unhandled messages go to os_DefWindowProc.
typedef MRESULT (*OS_WINPROC)(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT os_DefWindowProc(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2);

// Creates a window: parent 0 makes a top-level frame. flags: OS_WS_*.
enum : ULONG { OS_WS_FRAME = 1, OS_WS_CHILD = 2, OS_WS_VISIBLE = 4, OS_WS_FOCUSABLE = 8 };
HWND os_CreateWindow(HWND parent, ULONG id, OS_WINPROC proc, ULONG flags, const char* title = nullptr);
void os_DestroyWindow(HWND window);
ULONG os_WindowId(HWND window);
HWND os_ParentWin(HWND window);
HWND os_SubWin(HWND window, ULONG id); // child with that id (searched in depth), 0 if none
void* os_WindowUser(HWND window);      // one user pointer per window
void os_SetWindowUser(HWND window, void* p);
bool os_IsWindow(HWND window);

// Posting is thread-safe; sending from another thread blocks until the main thread handled it.
bool os_PostMsg(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2);
int os_QueuedMsgs();                        // messages posted or sent to windows, not yet taken up
MRESULT os_SendMsg(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2);

// Placement. y counts from the bottom of the parent (of the screen for frames).
enum : ULONG { OS_SWP_SIZE = 1, OS_SWP_MOVE = 2, OS_SWP_SHOW = 8, OS_SWP_HIDE = 16,
  OS_SWP_ACTIVATE = 128, OS_SWP_MINIMIZE = 1024, OS_SWP_MAXIMIZE = 2048, OS_SWP_RESTORE = 4096 };
bool os_SetWindowPos(HWND window, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags);
bool os_QueryWinPos(HWND window, OS_SWP* swp);
void os_QueryClientSize(HWND window, LONG* cx, LONG* cy);
void os_ShowWindow(HWND window, bool show);
bool os_IsVisible(HWND window);
void os_SetFocus(HWND window);
void os_SetWindowText(HWND window, const char* text);
STRING os_QueryWindowText(HWND window);
void os_InvalidateWindow(HWND window); // schedules a paint message
// System values: 11 screen width, 12 screen height, 13 title-bar height, 14 border width.
enum : int { SV_CXSCREEN = 11, SV_CYSCREEN = 12, SV_CYTITLEBAR = 13, SV_CXBORDER = 14 };
LONG os_QuerySysValue(int which);

// Timers send WM_TIMER with mp1 = id to the window; a restart replaces the interval.
bool os_StartTimer(HWND window, ULONG id, ULONG ms);
void os_StopTimer(HWND window, ULONG id);

// Menus: loaded from the resource menu templates by id and attached to a frame or used as a
// pop-up. A chosen item sends WM_COMMAND with mp1 = item id to the owner window.
struct os_menu_;
typedef os_menu_* HMENU;
HMENU os_LoadMenu(HWND owner, ULONG id, bool menubar);
void os_DestroyMenu(HMENU menu);
int os_MenuPosFromID(HMENU menu, ULONG submenuPos, ULONG id); // position or -1
bool os_MenuHasItem(HMENU menu, ULONG id);
void os_MenuEnable(HMENU menu, ULONG id, bool enable);
void os_MenuCheck(HMENU menu, ULONG id, bool check);
bool os_MenuIsEnabled(HMENU menu, ULONG id);
bool os_MenuIsChecked(HMENU menu, ULONG id);
void os_MenuPopup(HMENU menu, HWND window, LONG x, LONG y);
void os_MenuShowBar(HWND frame, bool show);
// Test access: triggers a menu item as if the user chose it.
bool os_MenuActivate(HMENU menu, ULONG id);

// ---- painting surface --------------------------------------------------------------------
// Every painted window owns a backing image; drawing goes into it at once and the toolkit's
// paint only copies it out. Coordinates are pixels from the top-left of the window. Colours
// are 0xRRGGBB.
void os_SurfaceResize(HWND window, LONG cx, LONG cy);
void os_SurfaceSize(HWND window, LONG* cx, LONG* cy);
void os_SurfaceFill(HWND window, LONG x, LONG y, LONG cx, LONG cy, ULONG rgb);
void os_SurfaceInvert(HWND window, LONG x, LONG y, LONG cx, LONG cy);
void os_SurfaceCopy(HWND window, LONG xs, LONG ys, LONG cx, LONG cy, LONG xd, LONG yd);
// Draws a run of UTF-32 characters in cells of the font's cell width, foreground on background.
// A character with OS_TEXT_WIDE set is drawn over its cell and the next one, whose entry (if
// the run has it) is OS_TEXT_RIGHT; an OS_TEXT_RIGHT without its left half shows blank.
// Characters the font lacks come from the fonts fontconfig falls back to, fitted into the cells.
#define OS_TEXT_WIDE 0x80000000u
#define OS_TEXT_RIGHT 0x40000000u
void os_SurfaceText(HWND window, HFONT font, LONG x, LONG y, const char32_t* text, size_t n,
                    ULONG fg, ULONG bg);
void os_SurfaceLine(HWND window, LONG x1, LONG y1, LONG x2, LONG y2, ULONG rgb);
ULONG os_SurfacePixel(HWND window, LONG x, LONG y); // 0xRRGGBB, for tests
bool os_SurfaceSave(HWND window, const char* pngPath);
// Counts the drawing operations on the window's image: unchanged means its pixels are too.
unsigned long long os_SurfaceStamp(HWND window);
void os_SurfaceUpdate(HWND window, LONG x, LONG y, LONG cx, LONG cy); // region to copy out
// Brackets much drawing into one window by this thread: the image lock is taken once and the
// copy-out scheduled once at the end. Nested brackets are allowed; only the outermost counts.
void os_SurfaceBatch(HWND window, bool begin);
// Called before the image is read (os_SurfacePixel, os_SurfaceSave), so that drawing its owner
// holds back is done first; null removes it.
void os_SurfaceBeforeRead(HWND window, void (*flush)(HWND));

// Fonts (fontconfig through the toolkit).
enum : ULONG { OS_FONT_BOLD = 1, OS_FONT_ITALIC = 2, OS_FONT_UNDERLINE = 4 };
HFONT os_FontCreate(const char* face, LONG height, LONG width, ULONG flags);
void os_FontDestroy(HFONT font);
void os_FontMetrics(HFONT font, LONG* cellWidth, LONG* cellHeight, LONG* ascent);

// ---- dialogs and message boxes -----------------------------------------------------------
// Dialog templates live under resources/dialogs/<id>.dlg; controls are found by their ids.
HWND os_LoadDlg(HWND owner, ULONG id, OS_WINPROC proc, void* user);
int os_ProcessDlg(HWND dialog);            // modal run; the result of os_DismissDlg
void os_DismissDlg(HWND dialog, int result);
void os_SetDlgItemText(HWND dialog, ULONG id, const char* text);
STRING os_QueryDlgItemText(HWND dialog, ULONG id);
void os_SetDlgItemCheck(HWND dialog, ULONG id, int state);
int os_QueryDlgItemCheck(HWND dialog, ULONG id);

// Message boxes titled "TEV". Kinds: error, warning, information, OK/Cancel question.
enum : int { OS_MB_ERROR = 1, OS_MB_WARNING = 2, OS_MB_INFO = 3, OS_MB_OKCANCEL = 4, OS_MB_YESNO = 5 };
enum : int { OS_MBID_OK = 1, OS_MBID_CANCEL = 2, OS_MBID_YES = 6, OS_MBID_NO = 7 };
// In unattended mode no box is shown; a question counts as OK (or YES). The text is also logged.
int os_MessageBox(HWND owner, const char* text, int kind);
// The file error message 9408 ("Error when accessing file %s\rReason: %s (%d)") for path and
// the system's error number: logged, then shown as an error box over owner (none: the main
// window), not in unattended mode. Every "cannot read or write this file" report goes here.
void os_FileError(const char* path, int err, HWND owner = nullptr);
// A short notice centred over owner, closing by itself after ms; the text is also logged.
// Showing the text already on display only restarts its time.
void os_ShowNotice(HWND owner, const char* text, ULONG ms);
bool os_NoticeShown(std::string* text); // main thread; the text on display
void os_SetUnattended(bool on);
bool os_IsUnattended();
// Entry box: asks for a line of text (hidden when secret); false on cancel or in unattended mode.
bool os_EntryBox(HWND owner, const char* prompt, std::string& text, bool secret);

// ---- help, sound, printer, clipboard, shared memory -------------------------------------
HHELP os_HelpInit(const char* helpFile, const void* idTable);
void os_HelpDisplay(HHELP help, ULONG id);
void os_HelpTerm(HHELP help);
// The topic shown by the last help loaded (F1 in dialogs); logged when none is.
void os_HelpDisplayDefault(ULONG id);
// True when the topic has a page (its own, or the one the topic map names).
bool os_HelpHasTopic(HHELP help, ULONG id);
int os_Beep(ULONG hz, ULONG ms);          // nonzero when sound works
int os_PlayWav(const char* file, int flags); // nonzero when sound works
// Printer: name "Default Printer|STD|*" (or empty) is the CUPS default, "FILE:<path>" appends
// to a file. Returns 0 on success.
struct os_printer_;
typedef os_printer_* HPRINTER;
int os_PrinterOpen(HPRINTER* printer, const char* name, const char* jobTitle);
// The spooler's printer names (none when no spooler answers).
std::vector<std::string> os_QueryPrinters();
int os_PrinterWrite(HPRINTER printer, const void* data, size_t n);
int os_PrinterClose(HPRINTER printer);
// Page options of a job: low 16 bits the code page of the text (OS_CP_UTF8 for UTF-8; the
// spooler and FILE: targets get UTF-8), high 16 bits the font size in points, bit 31
// landscape (the last two for the spooler only).
int os_PrinterSetOptions(HPRINTER printer, ULONG options);
bool os_ClipWrite(const char* text, size_t n);
bool os_ClipRead(std::string& text);
// The primary selection (what was marked last, pasted by the middle button), UTF-8. Where the
// windowing system has none, the program keeps its own.
bool os_SelectionWrite(const char* text, size_t n);
bool os_SelectionRead(std::string& text);
// Shared memory named name (the user's id is added), size bytes; created zeroed when new.
// *created tells whether this call made it. Returns the mapping or 0.
void* os_SharedMemoryCreate(const char* name, size_t size, bool* created);
void os_SharedMemoryFree(void* p, size_t size);
// Removes the name of a shared memory block (mappings stay valid until freed).
bool os_SharedMemoryRemove(const char* name);

// ---- key messages ------------------------------------------------------------------------
// The key record (KEYEVENT, also named OS_KEYEVENT), its flags and the virtual key codes.
#include "tev/keyevent.h"

#include "platform/os_gui.h"

// ---- font catalogue support (os_fonts.cpp) ------------------------------------------------
// What the fixed-pitch font catalogue asks of the toolkit: families, the sizes of bitmap
// families, and what a font request really produced. Character sets: -1 any, 437 the OEM set,
// any other page number the ANSI set of that page (850 and unknown pages: Windows-1252).
struct OS_FONTFAMILY {
  char name[64];
  bool raster;     // bitmap font
  bool scalable;   // outline font
  bool fixedPitch;
  bool italic;     // the family has no upright regular style
  bool underline;
  LONG weight;     // of its regular style, 100..900; the regular style of bitmap faces ("Medium") counts as 400
};
void os_FontFamilies(int charset, std::vector<OS_FONTFAMILY>& out);
struct OS_FONTSIZE { LONG width, height; }; // average character width and cell height, pixels
void os_FontRasterSizes(const char* family, std::vector<OS_FONTSIZE>& out);
struct OS_FONTPROBE {
  char face[64];   // the family the toolkit really chose
  LONG width;      // its character width
  LONG height;     // its cell height
  int charset;     // the set asked for when the face covers it, else 0
};
// Makes a fixed-pitch font of face whose cell is at most height pixels high (weight 400/700)
// and measures it. False when no font could be made.
bool os_FontProbe(const char* face, LONG height, LONG weight, int charset, OS_FONTPROBE* out);
// The toolkit pixel size at which face's cell is the tallest not above cellHeight.
LONG os_FontPixelSize(const char* face, LONG cellHeight, ULONG flags);

// ---- system names (os_sysname.cpp) --------------------------------------------------------
// The computer's network name; empty when it cannot be read.
STRING os_QueryComputerName();
// Suffix that follows the version where the program names its platform ("4.15-Linux").
#define TEV_PLATFORM_SUFFIX "-Linux"

// ---- clipboard editing helpers (os_tempfile.cpp) -------------------------------------------
// Makes a new empty file <dir>/<prefix>XXXXXX<ext> only this user may read; "" on failure.
STRING os_MakeTempFile(const char* dir, const char* prefix, const char* ext);
// fopen(path, "w+b") for a file only its owner may read: made mode 0600 when new.
FILE* os_CreatePrivateFile(const char* path);
bool os_RemoveFile(const char* path);
// The keyboard modifiers held now (OS_KEY_SHIFT/CTRL/ALT); 0 without a windowing system.
USHORT os_QueryModifiers();
