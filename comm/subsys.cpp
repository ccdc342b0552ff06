// ss: registration, lazy loading, lookups and shutdown of plug-in subsystems.
#include "comm/subsys.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "comm/io.h"
#include "tev/opts.h"

// Keeps a table of plug-in objects found by kind and id, and loads their modules when a lookup
// misses. ss_GetSubsystem first searches the table, then asks ss_LoadOnDemand for the one module
// listed for the id, and falls back to ss_LoadAll, which scans the home directory, when the list
// has no row. Both loaders hold ss.loadMutex while ss_Initialize adds rows; the lookups read the
// table without it. Rows stay in place until ss_Cleanup destroys the objects, their host records
// and the modules, in that order.
SSSTATE ss;
char ss_DownloadDir[SS_MAXFILE];
char ss_UploadDir[SS_MAXFILE];

// Indexed by kind: 0, 1 and 2 here are the same numbers as in the first column of sslist and in
// the assertion texts of ss_MakeHost, so the order must not change.
const SSTYPE _ss_SubSysType[3] = {
  {"DEV", "dev", DEV_MAXDEVICE, (int)ARRAYMAX(((OPTS*)0)->DeviceOpts)},
  {"EMU", "emu", EMU_MAXEMULATION, (int)ARRAYMAX(((OPTS*)0)->EmulationOpts)},
  {"XFR", "xfr", XFR_MAXTRANSFER, (int)ARRAYMAX(((OPTS*)0)->TransferOpts)},
};

// Which module serves which ids; searched in order.
const SSLIST sslist[] = {
  {0, 1, 1, "devserl.so"},  {0, 2, 2, "devbri.so"},   {0, 3, 3, "devnvt.so"},
  {0, 4, 4, "devfifo.so"},  {0, 5, 5, "devdisk.so"},  {0, 6, 6, "devbri2.so"},
  {0, 7, 7, "devtelx.so"},  {0, 8, 8, "devrsh.so"},   {0, 9, 9, "devsec.so"},
  {0, 10, 10, "devsec2.so"},
  {1, 0, 0, "emuplain.so"}, {1, 1, 1, "emuecma.so"},  {1, 2, 5, "emuvid.so"},
  {1, 6, 6, "emuecma.so"},  {1, 7, 7, "emuvdx.so"},   {1, 8, 8, "emuecma.so"},
  {1, 9, 10, "emuasct.so"}, {1, 11, 11, "emuscrn.so"}, {1, 12, 12, "emurtos.so"},
  {1, 13, 14, "emuvid.so"}, {1, 17, 17, "emuform.so"},
  {2, 0, 2, "xfrmdm.so"},   {2, 3, 3, "xfrbpl.so"},   {2, 4, 4, "xfrpkt.so"},
  {2, 5, 5, "xfrvdx.so"},   {2, 6, 6, "xfrdemo.so"},
  {-1, -1, -1, nullptr},
};

static bool ss_KindOk(int kind) { return kind >= 0 && kind < 3; }

// Rows are cleared without releasing what they hold, so this belongs before any loading or after
// ss_Cleanup. A mutex already created on demand is kept.
void ss_Init() {
  memset(ss.Subs, 0, sizeof(ss.Subs));
  ss.NumSubs = 0;
  for (bool& f : ss.fullyLoaded) f = false;
  if (!ss.loadMutex) ss.loadMutex = new FASTMUTEX();
}

// Loading may be asked for before ss_Init in tests and tools; the mutex then comes on demand.
static FASTMUTEX& ss_Mutex() {
  if (!ss.loadMutex) ss.loadMutex = new FASTMUTEX();
  return *ss.loadMutex;
}

static bool ss_ModuleHasEntries(HMODULE module) {
  for (int i = 0; i < ss.NumSubs; i++)
    if (ss.Subs[i].module == module) return true;
  return false;
}

// Loads one module and registers what it offers: Intro reports count, names and ids, then
// Initialize is called once per accepted item. Both callers hold the load mutex and have checked
// that the file is not registered yet. Failures are logged or asserted, not returned, so callers
// must search the table to learn the outcome.
void ss_Initialize(const char* file, int kind) {
  if (!file || !ss_KindOk(kind)) return;
  FILENAME path(io_Host.homeDir(), file);
  HMODULE module = os_LoadModule(path);
  if (!module) {
    os_LogStdErr("ss_Initialize: cannot load %s: %s\n", path.c_str(), os_ModuleError());
    return;
  }
  char entry[32];
  snprintf(entry, sizeof(entry), "%s_Intro", _ss_SubSysType[kind].entryPrefix);
  SS_INTROFN Intro = (SS_INTROFN)os_QueryProcAddr(module, entry);
  snprintf(entry, sizeof(entry), "%s_Initialize", _ss_SubSysType[kind].entryPrefix);
  SS_INITIALIZEFN Initialize = (SS_INITIALIZEFN)os_QueryProcAddr(module, entry);
  OS_ASSERT(Intro!=NULL && Initialize!=NULL);
  if (!Intro || !Initialize) {
    os_FreeModule(module);
    return;
  }

  // One byte more than the module is told, so a name missing its zero still ends here.
  char names[SS_NAMESBUF + 1];
  // The names arrive as zero-terminated strings laid end to end. Clearing the buffer makes any
  // unused rest read as an empty name, which ends the loop below.
  memset(names, 0, sizeof(names));
  int ids[SS_MAXPERMODULE];
  for (int& id : ids) id = 0;
  int count = Intro(SS_INTERFACE_VERSION, names, ids);
  // An id of -1 in the first place is the module's way to refuse the interface version; nothing is
  // registered yet, so it can be unloaded at once.
  if (ids[0] == -1 || count <= 0) {
    if (ids[0] == -1) os_LogStdErr("ss_Initialize: %s refuses version %d\n", file, SS_INTERFACE_VERSION);
    os_FreeModule(module);
    return;
  }
  // ids has room for this many, so the clamp keeps ids[i] inside the array.
  if (count > SS_MAXPERMODULE) {
    os_LogStdErr("ss_Initialize: %s offers %d subsystems, %d taken\n", file, count, SS_MAXPERMODULE);
    count = SS_MAXPERMODULE;
  }

  // Steps from name to name: with "Plain" and "Form" in the buffer, the first starts at 0 with
  // length 5, the next at 6 with length 4, and the one after that would start at 11.
  const char* name = names;
  for (int i = 0; i < count && name < names + SS_NAMESBUF; i++) {
    size_t len = strlen(name);
    os_LogStdErr("ss_Initialize: %d %s/%d\n", kind, name, ss.NumSubs);
    const char* next = name + len + 1;
    if (ss.NumSubs >= SS_MAXSUBS) {
      os_LogStdErr("ss_Initialize: table full, %s/%s refused\n", file, name);
      break;
    }
    OS_ASSERT(len > 0);
    if (len == 0) break; // the names ran out before the count did
    // The row is built in place just past the counted ones, so searches do not see it until
    // NumSubs goes up. Each failure path clears it again for the next candidate.
    SSENTRY& e = ss.Subs[ss.NumSubs];
    memset(&e, 0, sizeof(e));
    e.id = ids[i];
    e.index = i;
    e.type = kind;
    e.module = module;
    snprintf(e.File, sizeof(e.File), "%s", file);
    snprintf(e.Name, sizeof(e.Name), "%s", name);
    // A refused item still uses up its position: if the second of three is out of range, the
    // others are stored with index 0 and 2, which are the positions the module knows them by.
    e.host = ss_MakeHost(kind, e.id);
    if (!e.host) { // id out of range for its kind: this one is refused, the others may stand
      memset(&e, 0, sizeof(e));
      name = next;
      continue;
    }
    // The module gets the address of the host pointer inside the table row, not of a local copy. A
    // null result ends registration for this module, but rows already added stay.
    SUBSYS* ops = Initialize(&e.host, i);
    if (!ops) {
      ss_FreeHost(e.host);
      memset(&e, 0, sizeof(e));
      break;
    }
    e.ops = ops;
    ss.NumSubs++;
    name = next;
  }
  // A module that registered nothing would otherwise never be unloaded.
  if (!ss_ModuleHasEntries(module)) os_FreeModule(module);
}

// Both values must match, because ids repeat between kinds: id 1 exists for kind 0 and for kind 1.
int ss_Find(int id, int kind) {
  for (int i = 0; i < ss.NumSubs; i++)
    if (ss.Subs[i].id == id && ss.Subs[i].type == kind) return i;
  return -1;
}

static bool ss_FileRegistered(const char* file) {
  for (int i = 0; i < ss.NumSubs; i++)
    if (strcasecmp(ss.Subs[i].File, file) == 0) return true;
  return false;
}

void ss_LoadAll(int kind) {
  if (!ss_KindOk(kind) || ss.fullyLoaded[kind]) return;
  os_LogStdErr("%s\n", os_GetText(10296));
  // The notice and os_CoreLoop run before the mutex is taken, so whatever they trigger does not
  // run under this lock.
  if (os_IsMainThread()) io_Host.notice(os_GetText(10296), 0);
  if (os_IsMainThread()) os_CoreLoop();
  FASTLOCK lock(ss_Mutex());
  // Asked again under the lock, since another thread may have finished the same scan while this
  // one waited.
  if (ss.fullyLoaded[kind]) return;
  // The pattern is matched without regard to case, so "DEV*.so" finds devnvt.so too.
  std::string pattern = std::string(_ss_SubSysType[kind].filePrefix) + "*.so";
  FILENAME full(io_Host.homeDir(), pattern.c_str());
  OS_FINDBUF find;
  snprintf(find.name, sizeof(find.name), "%s", full.c_str());
  // Names are collected first, so the directory search is closed before any module code runs.
  std::vector<std::string> files;
  for (int rc = os_FileFindMgr(0, &find); rc == 0; rc = os_FileFindMgr(1, &find)) {
    // Only the bare name is kept: ss_Initialize puts the home directory in front, and registered
    // files are compared by bare name.
    const char* slash = strrchr(find.name, '/');
    files.push_back(slash ? slash + 1 : find.name);
  }
  os_FileFindMgr(2, &find);
  for (const std::string& f : files)
    if (!ss_FileRegistered(f.c_str())) ss_Initialize(f.c_str(), kind);
  // Set even if some modules failed, so they are not tried again by a later scan until ss_Init or
  // ss_Cleanup resets the flag.
  ss.fullyLoaded[kind] = true;
}

// Returns 1 only when sslist has no row for the id. 0 means already loaded or listed, even if
// loading then failed, so the caller has to search again.
int ss_LoadOnDemand(int id, int kind) {
  os_LogStdErr("ss_LoadOnDemand: %d %d\n", kind, id);
  FASTLOCK lock(ss_Mutex());
  if (ss_Find(id, kind) >= 0) {
    os_LogStdErr("ss_LoadOnDemand: subsystem was already loaded\n");
    return 0;
  }
  for (int i = 0; sslist[i].type != -1; i++)
    OS_ASSERT(sslist[i].id_to < _ss_SubSysType[sslist[i].type].idmax);
  for (int i = 0; sslist[i].type != -1; i++) {
    // The first matching row decides. Kind 1 with id 10 falls in the range 9 to 10 and picks
    // emuasct.so; id 15 has no row and ends in 1.
    if (sslist[i].type == kind && sslist[i].id_from <= id && id <= sslist[i].id_to) {
      // A module can appear in several rows, as emuecma.so does for ids 1, 6 and 8. One load
      // registers all it offers, so a registered file is not loaded again.
      if (!ss_FileRegistered(sslist[i].module)) ss_Initialize(sslist[i].module, kind);
      return 0;
    }
  }
  return 1;
}

// The first pass searches and loads on a miss, the second only searches. A listed module that
// fails to load gives null without a full scan, because ss_LoadOnDemand returned 0.
SUBSYS* ss_GetSubsystem(int id, int kind) {
  if (!ss_KindOk(kind)) return nullptr;
  for (int pass = 0; pass < 2; pass++) {
    int i = ss_Find(id, kind);
    if (i >= 0 && ss.Subs[i].ops) return ss.Subs[i].ops;
    if (pass == 1) break;
    if (ss_LoadOnDemand(id, kind) == 1) {
      ss_LoadAll(kind);
      if (OSYS::FileExists("subsys.c")) {
        STRING text;
        text.Printf("TEV-Subsystem /%d-%d/ missing from LoadOnDemand-List (will have to load all subsystems)!", kind, id);
        io_Host.messageBox(text, OS_MB_WARNING);
      }
    }
  }
  return nullptr;
}

int ss_IdFromObject(const SUBSYS* object) {
  if (!object) return -1;
  for (int i = 0; i < ss.NumSubs; i++)
    if (ss.Subs[i].ops == object) return ss.Subs[i].id;
  return -1;
}

// An unknown or null object gives -1 cast to a handle, not null, so callers must test for that
// value.
HMODULE ss_ModuleFromObject(const SUBSYS* object) {
  if (object)
    for (int i = 0; i < ss.NumSubs; i++)
      if (ss.Subs[i].ops == object) return ss.Subs[i].module;
  return (HMODULE)(intptr_t)-1;
}

// The arrays need room for max elements, end marker included: with max 4, at most three entries go
// to 0 to 2 and the marker follows the last. With max 0 or less nothing is written. The returned
// names point into the table and are valid until ss_Cleanup.
int ss_QueryList(const char** names, int* ids, int max, int kind) {
  ss_LoadAll(kind);
  os_LogStdErr("ss_QueryList: type= %d max= %d\n", kind, max);
  std::vector<int> list;
  for (int i = 0; i < ss.NumSubs; i++) {
    if (ss.Subs[i].type != kind) continue;
    if ((int)list.size() >= max - 1) {
      int n = (int)list.size();
      OS_ASSERT(n<max-1);
      break;
    }
    list.push_back(i);
  }
  // Without names the ids stay in registration order, so their positions need not match those of a
  // call that asked for names.
  if (names)
    std::stable_sort(list.begin(), list.end(), [](int a, int b) {
      const char* na = ss.Subs[a].Name;
      const char* nb = ss.Subs[b].Name;
      bool sa = strcasecmp(na, "Serial/Modem") == 0, sb = strcasecmp(nb, "Serial/Modem") == 0;
      // When just one of the two is "Serial/Modem" it goes first; otherwise the names decide,
      // ignoring case.
      if (sa != sb) return sa;
      return strcasecmp(na, nb) < 0;
    });
  int n = (int)list.size();
  if (max <= 0) return 0;
  for (int k = 0; k < n; k++) {
    if (names) names[k] = ss.Subs[list[k]].Name;
    if (ids) ids[k] = ss.Subs[list[k]].id;
  }
  if (names) names[n] = nullptr;
  if (ids) ids[n] = -1;
  return n;
}

// Searches before each load and once more after the last: loaded rows, then after kinds 0, 1 and
// 2, so a name already present costs no scan. All kinds are searched, so the id alone does not
// tell which kind matched.
int ss_IdFromName(const char* name) {
  if (!name) return -1;
  const char* want = strcasecmp(name, "SSH") == 0 ? "Secure Shell" : name;
  for (int kind = 0;; kind++) {
    for (int i = 0; i < ss.NumSubs; i++)
      if (strcasecmp(ss.Subs[i].Name, want) == 0) return ss.Subs[i].id;
    if (kind > 2) return -1;
    ss_LoadAll(kind);
  }
}

const char* ss_NameFromId(int id, int kind) {
  for (int load = 0;; load++) {
    int i = ss_Find(id, kind);
    if (i >= 0) return ss.Subs[i].Name;
    // Tested after the search, so rows added by the third load are still looked at before giving
    // up.
    if (load > 2) return nullptr;
    ss_LoadAll(load);
  }
}

// The objects go first, while their host records still exist and the modules holding their
// destructors are still loaded.
void ss_Cleanup() {
  for (int i = 0; i < ss.NumSubs; i++) {
    os_LogStdErr("ss_Cleanup::dev_Cleanup[%d]\n", i);
    if (ss.Subs[i].ops) delete ss.Subs[i].ops;
    ss.Subs[i].ops = nullptr;
    ss_FreeHost(ss.Subs[i].host);
    ss.Subs[i].host = nullptr;
  }
  // Each module once, through its first entry (index 0 unless that one was refused).
  for (int i = 0; i < ss.NumSubs; i++) {
    // Rows from one module share its handle, and ss_Initialize loaded it once for all of them, so
    // only the earliest row frees it.
    bool first = true;
    for (int j = 0; j < i && first; j++)
      if (ss.Subs[j].module == ss.Subs[i].module) first = false;
    if (first) {
      os_LogStdErr("ss_Cleanup::FreeModule[%d]", i);
      os_LogStdErr("[%s][%s]\n", ss.Subs[i].Name, ss.Subs[i].File);
      os_FreeModule(ss.Subs[i].module);
    }
  }
  memset(ss.Subs, 0, sizeof(ss.Subs));
  // No other thread may be loading at this point; a later load creates a new mutex through
  // ss_Mutex.
  delete ss.loadMutex;
  ss.loadMutex = nullptr;
  os_LogStdErr("ss_Cleanup::done\n");
  ss.NumSubs = 0;
  for (bool& f : ss.fullyLoaded) f = false;
}
