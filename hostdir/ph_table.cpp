// PHTABLE: the host directory's 512 slots in a block of shared memory that every instance
// using the same home directory and host directory file maps, with one cross-process lock
// (recursive for the thread that holds it, waited for at most 1000 ms).
//
// The block holds the slots and, behind them, a small header: the file the block belongs to
// (a second file whose name gives the same number takes the next free number instead of
// sharing entries that are not its own), the number of instances that map it, and the
// handle counter, so that a handle drawn by one instance never names another entry in the
// next. The File-menu ids are per process and kept outside the block (see ph_call.cpp).
#include "hostdir/ph.h"

#include <sodium.h>

#include <atomic>
#include <cstring>

namespace {
struct PHBLOCKHEAD {
  char magic[8];           // "TEVPHT1"
  int32_t users;           // instances that map the block
  int32_t nextHandle;      // the next handle to give
  char file[1024];         // the host directory file of the block's users
};
struct PHBLOCK {
  PHONEBOOK slot[PH_SLOTS];
  PHBLOCKHEAD head;
};

struct PHTABLESTATE {
  PHBLOCK* hmemTable = nullptr; // this process's mapping
  HMTX lock = nullptr;
  std::string name;             // "Tev%03d"
  std::atomic<int> localHandle{PH_FIRSTHANDLE}; // without a table (the reader alone)
};
PHTABLESTATE T;

bool Obtain() { return T.lock && os_MuxSemObtainTimed(T.lock, 1000) == 0; }
void Release() { os_MuxSemRelease(T.lock); }
} // namespace

std::string ph_TableName(const char* homeDir, const char* filePath) {
  unsigned long sum = 0;
  for (size_t i = 0; homeDir && homeDir[i]; i++) sum += (unsigned char)homeDir[i] * i;
  for (size_t j = 0; filePath && filePath[j]; j++) sum += (unsigned char)filePath[j] * j * 3;
  char name[16];
  snprintf(name, sizeof name, "Tev%03lu", sum % 1000);
  return name;
}

void PHTABLE::InitTable() {
  os_LogStdErr("PHTABLE::InitTable\n");
  if (T.hmemTable) return;
  const char* home = ph_Host().homeDir ? ph_Host().homeDir() : OSYS::HomeDir().c_str();
  std::string homeDir = home ? home : "";
  std::string base = ph_TableName(homeDir.c_str(), phFile.path.c_str());
  int first = atoi(base.c_str() + 3);
  for (int k = 0; k < 1000; k++) {
    char name[16];
    snprintf(name, sizeof name, "Tev%03d", (first + k) % 1000);
    bool created = false;
    auto* b = (PHBLOCK*)os_SharedMemoryCreate(name, sizeof(PHBLOCK), &created);
    HMTX m = nullptr;
    if (!b || os_MuxSemCreateNamed(&m, name) != 0) {
      if (b) os_SharedMemoryFree(b, sizeof(PHBLOCK));
      break;
    }
    if (os_MuxSemObtainTimed(m, 1000) != 0) {
      os_LogStdErr("PHTABLE::InitTable: %s is locked, trying the next\n", name);
      os_SharedMemoryFree(b, sizeof(PHBLOCK));
      os_MuxSemClose(m);
      continue;
    }
    bool fresh = strcmp(b->head.magic, "TEVPHT1") != 0 || b->head.users <= 0;
    if (fresh) {
      memset(b, 0, sizeof *b);
      strcpy(b->head.magic, "TEVPHT1");
      b->head.nextHandle = PH_FIRSTHANDLE;
      snprintf(b->head.file, sizeof b->head.file, "%s", phFile.path.c_str());
    }
    bool ours = strcmp(b->head.file, phFile.path.c_str()) == 0;
    if (ours) b->head.users++;
    os_MuxSemRelease(m);
    if (!ours) {
      os_SharedMemoryFree(b, sizeof(PHBLOCK));
      os_MuxSemClose(m);
      continue;
    }
    T.hmemTable = b;
    T.lock = m;
    T.name = name;
    os_LogStdErr("PHTABLE::InitTable %s for %s (%s)\n", name, phFile.path.c_str(), fresh ? "new" : "shared");
    break;
  }
  os_AssertMsg(T.hmemTable != nullptr, "hmemTable", __FILE__, __LINE__, 0);
}

void PHTABLE::CleanupTable() {
  os_LogStdErr("PHTABLE::CleanupTable\n");
  if (!T.hmemTable) return;
  bool last = false;
  if (Obtain()) {
    last = --T.hmemTable->head.users <= 0;
    if (last) {
      sodium_memzero(T.hmemTable, sizeof *T.hmemTable); // passwords do not outlive the instances
      os_SharedMemoryRemove(T.name.c_str());
    }
    Release();
  }
  os_SharedMemoryFree(T.hmemTable, sizeof(PHBLOCK));
  T.hmemTable = nullptr;
  os_MuxSemClose(T.lock);
  T.lock = nullptr;
}

bool ph_TableReady() { return T.hmemTable != nullptr; }

PHONEBOOK* PHTABLE::LockTable(int* count) {
  os_LogStdErr("PHTABLE::LockTable\n");
  PHONEBOOK* p = nullptr;
  if (T.hmemTable && Obtain()) p = T.hmemTable->slot;
  if (count) *count = p ? PH_SLOTS : -1;
  os_LogStdErr("PHTABLE::LockTable returns %08x, %d\n", (unsigned)(uintptr_t)p, p ? PH_SLOTS : -1);
  if (!p) os_AssertMsg(false, "ptable", __FILE__, __LINE__, 0);
  return p;
}

void PHTABLE::UnlockTable(PHONEBOOK* table) {
  os_LogStdErr("PHTABLE::UnlockTable\n");
  if (table && T.hmemTable) Release();
}

int PHTABLE::FindHandle(PHONEBOOK* table, int count, int handle) {
  if (!table || count <= 0) return -1;
  if (handle == PH_SCRATCH) return count - 1;
  for (int i = 0; i < count; i++)
    if (table[i].name[0] && table[i].handle == handle) return i;
  return -1;
}

PHONEBOOK* PHTABLE::LockItem(int handle) {
  os_LogStdErr("PHTABLE::LockItem\n");
  int count = 0;
  PHONEBOOK* t = LockTable(&count);
  PHONEBOOK* item = nullptr;
  if (t) {
    int i = FindHandle(t, count, handle);
    if (i >= 0) item = &t[i];
    else UnlockTable(t);
  }
  os_LogStdErr("PHTABLE::LockItem returns %08x\n", (unsigned)(uintptr_t)item);
  return item;
}

void PHTABLE::UnlockItem(PHONEBOOK* item) {
  os_LogStdErr("PHTABLE::UnlockItem\n");
  if (item && T.hmemTable) Release();
}

int PHTABLE::ItemCopy(int handle, PHONEBOOK* out) {
  os_LogStdErr("PHTABLE::ItemCopy handle=%d\n", handle);
  ClearItem(out);
  int count = 0, rc = 0;
  PHONEBOOK* t = LockTable(&count);
  if (t) {
    int i = FindHandle(t, count, handle);
    if (i >= 0) {
      *out = t[i];
      out->menuid = ph_MenuId(out->handle);
      rc = 1;
    }
    UnlockTable(t);
  }
  os_LogStdErr("PHTABLE::ItemCopy handle=%d returns %d\n", handle, rc);
  return rc;
}

int PHTABLE::StoreAsNew(const PHONEBOOK* record) {
  os_LogStdErr("PHTABLE::StoreAsNew\n");
  int count = 0, rc = -1;
  PHONEBOOK* t = LockTable(&count);
  if (t) {
    for (int i = 0; i < PH_ENTRIES && i < count; i++) {
      if (t[i].name[0]) continue;
      t[i] = *record;
      t[i].menuid = 0;
      if (!t[i].name[0]) snprintf(t[i].name, sizeof t[i].name, "?"); // an empty name would be a free slot
      if (t[i].handle == 0) t[i].handle = ph_NewHandle();
      rc = t[i].handle;
      break;
    }
    UnlockTable(t);
  }
  os_LogStdErr("PHTABLE::StoreAsNew returns %d\n", rc);
  return rc;
}

int ph_NewHandle() {
  if (!T.hmemTable || !Obtain()) return T.localHandle++;
  if (T.hmemTable->head.nextHandle < PH_FIRSTHANDLE) T.hmemTable->head.nextHandle = PH_FIRSTHANDLE;
  int h = T.hmemTable->head.nextHandle++;
  Release();
  return h;
}


int PHTABLE::FindByFKey(int key) {
  if (key < 1 || key > 12) return -1;
  int count = 0, rc = -1;
  PHONEBOOK* t = LockTable(&count);
  if (!t) return -1;
  for (int i = 0; i < count && rc == -1; i++)
    if (t[i].name[0] && t[i].ctrlfkey == key) rc = t[i].handle;
  UnlockTable(t);
  return rc;
}

int PHTABLE::FindByName(const char* name) {
  int count = 0, rc = -1;
  PHONEBOOK* t = LockTable(&count);
  if (!t) return -1;
  std::string plain = ph_PlainName(name);
  for (int i = 0; i < count && rc == -1; i++)
    if (t[i].name[0] && strcasecmp(ph_PlainName(t[i].name).c_str(), plain.c_str()) == 0)
      rc = t[i].handle;
  UnlockTable(t);
  return rc;
}

void PHTABLE::ClearItem(PHONEBOOK* record) {
  if (record) sodium_memzero(record, sizeof *record);
}
