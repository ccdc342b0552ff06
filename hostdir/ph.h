// ph: the host directory. One PHONEBOOK record per host; all records live in the shared table
// PHTABLE (a block of shared memory that every instance using the same home directory and host
// directory file maps), loaded from and saved to the text file TEVHOSTS.INI. On top of it: the
// dial queue, the calls from entries (menu, Ctrl+F keys, names, the scratch slot of direct
// calls), the record of the current call, recent quick connections and the File-menu items.
//
// Arrangement: the record and its key table; the file; the shared table; calls and the queue;
// the services the module needs from above (PHHOST, filled by one wiring file in core/).
#pragma once

#include "platform/vplat.h"
#include "settings/opts.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- the entry record ----------------------------------------------------------------------
#define PH_SLOTS 512         // slots of the shared table
#define PH_ENTRIES 511       // slots that hold host directory entries (the last is the scratch)
#define PH_SCRATCH (-2)      // pseudo-handle of the scratch slot
#define PH_KEYROWS 41
#define PH_FIRSTHANDLE 4096
#define PH_LINEMAX 1023      // longest line the entry reader takes
#define PH_PASSWORDLEN 64

struct PHONEBOOK {
  int32_t book;              // section (tab page) 0..5
  int32_t handle;            // run-time identity, never written; 0 = none yet
  char name[33];             // may hold the mnemonic markers "~" and "&"; empty: free slot
  char number[65];           // phone number, or host[:port]
  char password[PH_PASSWORDLEN]; // binary field, plain text in the record
  char memo[128];
  char authfile[128];        // Secure Shell key file
  char script[65];           // login script
  char scriptparm[65];
  char waitsend[251];        // AutoLogin sequence
  char username[33];
  char deviceopts[128];      // "[id]..." option string of the entry's device
  char optfile[49];          // session profile; empty or "<DEFAULT>" = none
  char logname[49];
  char dlpath[49];
  char ulpath[49];
  char keyboard[49];
  char translate[49];
  char newwinpos[32];        // "%d,%d,%d,%d"
  int32_t lastcall;          // seconds since 1970 UTC, 0 = never
  int32_t dialtype;          // 0..3
  int32_t zone;              // phone cost class 0..9
  int32_t emu;
  int32_t charset;           // 0 = keep the profile's code page
  int32_t calldue;           // days, 0 = never due
  int32_t calls;
  int32_t totaltime;         // seconds
  int32_t totalmoney;        // hundredths
  int32_t protocol;
  int32_t monthmoney;        // hundredths
  int32_t ctrlfkey;          // 1..12: Ctrl+F1..F12 calls it
  int32_t newwindow;         // 0 here, 1 new window when online, 2 always a new window
  int32_t deviceid;          // -1: the session profile's device
  int32_t qaccess;           // File-menu item
  int32_t learn;
  int32_t first;             // sorts before the others
  int32_t donewwinpos;
  int32_t dosimpledial;
  int32_t multimaster;
  int32_t authglobal;
  int32_t IemsiBits;
  int32_t IemsiWanted;
  int32_t menuid;            // File-menu command id, run time only; kept per process (ph_MenuId),
                             // the shared slots hold 0
};

// The key table through which entries are read and written: rows point into one staging
// record; ph_ParseEntryLine and ph_FormatEntryRow move a record through it.
extern const OPTENTRY phKeyTable[PH_KEYROWS];

// The name without "~" and "&".
std::string ph_PlainName(const char* name);
// Plain names compared without regard to case.
int ph_CompareNames(const char* a, const char* b);
// One key line into a record: 0 when a value was stored, 1 when nothing was; unknown is set
// when the key is not in the table. A protected password that does not open sets badPassword.
int ph_ParseEntryLine(PHONEBOOK* entry, const char* line, bool* unknown = nullptr, bool* badPassword = nullptr);
// Row r of an entry as its file line (no line end); the password row in its protected form.
std::string ph_FormatEntryRow(const PHONEBOOK* entry, int row);

// ---- password protection -------------------------------------------------------------------
// The password field is kept in the file sealed with a per-user key (the key file
// <config>/hostdir.key, mode 0600, made on first use). Written as password=s'<hex>'.
// Returns false when the key cannot be had (reason logged).
bool ph_SealPassword(const char* field, size_t n, std::string& hexOut);
// Opens a sealed value into field (n bytes, zero-filled first); false when it does not open.
bool ph_OpenPassword(const char* hex, char* field, size_t n);

// ---- the file --------------------------------------------------------------------------------
struct PHFILE {
  std::string path;          // the host directory file in use
  ULONG header[8];           // header words; [1] the month saved (year*100+month, see _phSave)
  bool haveHeader;           // the file had a header-word line
  bool readOnly;             // the file cannot be written
  bool keepOld;              // the file is there but did not load: a save moves it aside first
  std::string headerLine;    // line 1 as read
};
extern PHFILE phFile;

// Chooses the file (take-over of DEFHOSTS.INI and PHONEBK), creates the table, loads the file
// and builds the quick-access menu items. fileName: the /PF: file, else null.
void ph_Init(const char* fileName);
void PhCleanup();
// The file chosen at start, before take-over, by the rules of the directories given.
std::string ph_ChooseFile(const char* workDir, const char* optsPath, const char* homeDir);

// What a load or save has to say, collected while the table is locked and shown after.
struct PHREPORT {
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
  int stored = 0;
  int dropped = 0;           // entries beyond the table's capacity
};
// Replaces the table by the file's entries; 0 loaded, else the message number shown.
int _phLoad(const char* fileName);
// Sorts the table and writes it: 0 written; -1 when the table could not be locked; else the
// message number. report: failures are shown (always logged).
int _phSave(const char* fileName, bool report);
// The entry reader shared by the load and the import. importMode: entries go to StoreAsNew;
// else into table[0..capacity-1] in file order. Returns the entries stored.
int _phReadEntries(FILE* file, bool importMode, PHONEBOOK* table, int capacity, const char* headerLine,
                   PHREPORT* report);
// Sorts the first 511 slots; equally named entries with quick access lose it (report gets
// message 9452 when given; the caller shows it once the table is unlocked).
void ph_Sort(PHREPORT* report = nullptr);
int ph_SortCompare(PHONEBOOK* a, PHONEBOOK* b, bool* clash);
// Script services: a field of a named entry as its file line; one key line into a named entry.
void ph_GetHostEntry(const char* entryName, const char* key, char* out, size_t size);
// Learn mode's steps ("W=…|S=…|P=…") become the entry's AutoLogin sequence (whole steps within
// its 250 characters); its learn flag is cleared and the file saved. 0 stored.
int ph_StoreLearned(const char* entryName, const std::string& steps);
std::string ph_JoinLearned(const std::string& steps, size_t room);
int ph_SetHostEntry(const char* entryName, const char* line);
// Shows collected reports (message boxes; unattended: log only).
void ph_ShowReport(const PHREPORT& report);
// The current month stamp (year * 100 + month) as kept in header word 2.
ULONG ph_MonthStamp();

// ---- the shared table ------------------------------------------------------------------------
// The block's name "Tev%03d" from the home directory and the file's path.
std::string ph_TableName(const char* homeDir, const char* filePath);
struct PHTABLE {
  static void InitTable();
  static void CleanupTable();
  static PHONEBOOK* LockTable(int* count);
  static void UnlockTable(PHONEBOOK* table);
  static PHONEBOOK* LockItem(int handle);
  static void UnlockItem(PHONEBOOK* item);
  static int ItemCopy(int handle, PHONEBOOK* out);
  static int StoreAsNew(const PHONEBOOK* record);
  static int FindHandle(PHONEBOOK* table, int count, int handle);
  static int FindByMenuId(int menuId);
  static int FindByFKey(int key);
  static int FindByName(const char* name);
  static void ClearItem(PHONEBOOK* record);
};
// The next handle: drawn from a counter in the shared block, so that a handle one instance
// drew never names another entry in the next; without a table, from this process's counter.
int ph_NewHandle();
bool ph_TableReady();        // InitTable mapped the block

// ---- calls -----------------------------------------------------------------------------------
struct PHQUEUEITEM {
  int32_t lastAttempt;       // seconds since 1970, 0 = never
  int32_t attempts;
  int32_t handle;
};
void ph_QueueAdd(int handle);
void ph_QueueDelete(int handle, bool mustFind);
int ph_QueueGetFirst();
int ph_QueueGetNext(int handle);
bool ph_IsQueued(int handle);
int ph_QueueCount();
void ph_QueueClear();
PHQUEUEITEM* ph_QueueItem(int handle);
void ph_QueueResetCounters();

// The current call.
struct PHLOGGING {
  char number[64];
  char name[64];
  char password[64];
  char username[33];
  char UploadPath[260];
  char downloadPath[260];
  int32_t iemsiActive;
  int32_t iemsiBits;
  int32_t passwordUsed;
  int32_t handle;
};
extern PHLOGGING ph_Logging;

void ph_CallQueue();
int OptionsFromEntry(const PHONEBOOK* entry, bool* profileLoaded);
void ph_CallByMenuId(int menuId);
void ph_CallByFKey(int key);
void ph_CallByNames(const char* names);
int ph_CallNumber(const char* number, int deviceId, const char* deviceOpts, int emu, int protocol, int dialType,
                  const char* credentials, int newWindow);
void ph_DialString(const char* text);
void ph_SetDirectCall(bool on); // the direct-call marker (a call request from the command line)
// The last call that went out on the current device, made again (Initialize Device while
// offline); false when there is none (or its entry is gone).
bool ph_CallAgain();
void ph_RememberCall(int handle, int device); // the dialer: a call went out
bool ph_Dialing();           // a dialing session runs
void ph_CancelDial();        // as the dial window's Cancel
void ph_EndDial(ULONG ms);   // shutdown: ends a running dialing session at once

// ---- the dialer (ph_dial.cpp) ----------------------------------------------------------------
// One dialing session over the queue: AutoConnect with retries and the dial window, or a
// simple call (one attempt) when a queued entry asks for it. Main thread; returns at once, the
// session runs on timers. Nothing happens while dialing, during a transfer or with an empty queue.
void ph_RunDialer();
// Sends one dial request: "number\tname". Macro 0 leads for dialling devices; "$0".."$9" are
// the DialMacros, "$$" a "$"; hook 3 may change the string; the current call gets it.
void ph_Dial(const char* text);
std::string ph_ExpandDialMacros(const char* text); // at most 97 characters
// The keyword lists on one answer line, failure words before connect words.
enum { PH_ANSWER_NONE, PH_ANSWER_CONNECT, PH_ANSWER_BUSY, PH_ANSWER_DROP, PH_ANSWER_CANCEL };
int ph_ClassifyAnswer(const char* line);
// The dial window: its handle while open, a value field's text (ids 102..110), and a user
// action as its buttons give it (2 Cancel, 20130 Drop, 20131 Skip, 20132 Retry Now). Tests.
HWND ph_DialWindow();
std::string ph_DialField(ULONG id);
int ph_DialUserAction(int action);
// After a disconnect: the next queued entry, at once (DisconAutoNext) or when the user agrees.
void ph_AskCallNext();
// A modem command character by character: "~" waits 370 ms, "^x" a control character, "^^"
// a "^"; echo: after each character the modem's echo is read and shown until 10 ms pass
// without a byte. Queued behind what the timed send queue holds; returns at once (main
// thread), done runs when the last byte (and its echo) is through.
void ph_SendModemCommand(const char* text, int echo, std::function<void()> done = nullptr);
// One character of a modem command or AutoLogin text: "^x" is the control character, "^^" a
// "^"; p moves past what it took.
unsigned char ph_CaretByte(const char*& p);
bool ph_ModemCommandPending();
// Bytes for the host after delayMs (after the bytes queued before them); wiped once sent.
void ph_SendLater(ULONG delayMs, const std::string& bytes);
void ph_SendLaterClear();
bool ph_SendPending();

// ---- AutoLogin (ph_autologin.cpp) ------------------------------------------------------------
// Compiles a waitsend text: W items take step numbers 1, 2, ... ("W1="), S and P items the
// number of the W before them ("S0=" before any); "^x" in W items becomes the control
// character. P items are secret: the entry's password is sent before their text.
std::string ph_CompileAutoLogin(const char* waitsend);
// Starts the sequence of a connected entry (the S0 and P0 items go out 1.5 s apart).
void ph_AutoLoginStart(const PHONEBOOK* entry);
// Every received character (main thread); -1 resets the sequence.
void ph_AutoLoginRx(int c);
void ph_AutoLoginTick();     // the dialer's timer: the bounded wait for a prompt
void ph_AutoLoginSent();     // the dialer's sender sent an item
bool ph_AutoLoginRunning();
int ph_AutoLoginStep();      // 0 idle

// ---- printing (ph_print.cpp) -----------------------------------------------------------------
// The entries of the handles as text, as ph_PrintEntries prints them; password and the secrets
// of the AutoLogin sequence shown as "*****".
std::string ph_EntriesText(const std::vector<int>& handles);
std::string ph_EntryText(const PHONEBOOK& entry);
// Prints them on the program setting Printer; 0, else the printer's error (shown).
int ph_PrintEntries(const std::vector<int>& handles);
// Current-call queries.
std::string ph_ConnectedTo();
std::string ph_QueryUploadPath(const char* fallback);
std::string ph_QueryDownloadPath(const char* fallback);
std::string ph_QueryUserName();
std::string ph_QueryPassword();
// The new-window placement text of an entry (empty when it has none to give).
std::string ph_NewWinPos(const char* entryName);
// The carrier went away: the current-call record is cleared.
void ph_CallEnded();

// Recent quick connections.
struct PHRECENT {
  int32_t device;
  int32_t emu;
  char connectTo[128];
  char port[16];
  char user[128];
};
void ph_RecentConnections(int op, PHRECENT* record);
extern PHRECENT ph_Recent[8];

// The File-menu items of entries with quick access (ids 8601..8699, separator 8600).
void ph_BuildQuickMenu(HMENU menu);
int ph_MenuId(int handle);   // this process's menu id of an entry, 0 none

// Instance messages of receiver 1: 5 rebuild the quick menu, 6 refresh an entry (0: all).
LONG ph_IpcMessage(ULONG code, ULONG value);
// Tells the other instances (request 5 or 6 with a value).
void ph_Broadcast(ULONG code, ULONG value);

// The dispatcher's events: 8380 host directory, 8381 quick connection (pointer: dial string),
// 8600 menu item (pointer: its id), 8200 next in queue. Returns 0.
int ph_Command(ULONG event, UCHAR byte, void* pointer);
// Ctrl+F1..F12: true when an entry has that key.
bool ph_FKey(int key);

// ---- windows -------------------------------------------------------------------------------
void ph_HostDirectory();     // the host directory window
bool ph_HostDirectoryOpen();
HWND ph_HostDirectoryWindow(); // tests: the window while open
void ph_QuickConnect();      // the quick connection dialog
// The entry editor on a copy: true on OK (entry holds the result).
bool ph_EditEntry(HWND owner, PHONEBOOK* entry);

// ---- services from above ---------------------------------------------------------------------
struct PHHOST {
  HWND (*mainWindow)();
  int (*processEvent)(ULONG event, UCHAR byte, void* pointer); // main thread
  void (*callOnMain)(void (*fn)(void*), void* arg);           // posts fn to the main thread
  void (*setTitleHost)(const char* entryName, const char* called);
  void (*refreshTitle)();
  void (*statusText)(const char* text);
  void (*setConnectionLogin)(const char* user, const char* password);
  HMENU (*fileMenu)();       // the menu that holds 8425 "End Program"
  void (*newInstance)(const char* entryName, const char* pos);
  void (*activateTransfer)(int protocol);
  void (*setLogName)(const char* name);
  void (*loadKeyMap)(const char* file);
  void (*loadTranslation)(const char* file);
  void (*setEmulation)(int emu);
  const char* (*workDir)();
  const char* (*homeDir)();
  bool (*transferActive)();
  void (*monthlyReport)();   // the monthly phone cost report, when a new month began
  LONG (*broadcast)(ULONG code, ULONG value); // instance message to receiver 1 of the others
  void (*unknownDevice)(const char* name);    // the box for a device name that names none
  bool (*shuttingDown)();    // End Program is under way: no new windows or calls
  void (*showText)(const char* text);       // text on the terminal, not sent
  void (*reloadStandard)();  // the standard profile, capture name, key map and translation
  void (*dialHook)(char* dial, int size);   // hook 3 on a dial string
  bool (*noEatModemEcho)();  // /NOEATMODEMECHO
  void (*autoLoginState)(bool running);
  std::string (*expandCaret)(const char* text); // "^M" and the like
  void (*dialEnded)(bool connected); // the terminal's message that dialing has ended
};
void ph_SetHost(const PHHOST* host);
const PHHOST& ph_Host();
