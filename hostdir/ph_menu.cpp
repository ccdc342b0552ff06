// The host directory's start and end, its File-menu items, the recent quick connections in the
// INI store, the instance messages of receiver 1 and the dispatcher's host directory events.
//
// Menu ids are this process's own: the table is shared, so each instance keeps its list of
// (menu id, handle, name) pairs here instead of in the shared records.
#include "comm/io.h"
#include "hostdir/ph.h"
#include "hostdir/ph_iemsi.h"
#include "tev/cmdids.h"
#include "tev/progopts.h"

#include <cstring>
#include <strings.h>

namespace {
const int PH_MENUFIRST = EV_HOSTDIRITEM;      // the separator; items from 8601 up
const int PH_MENULAST = CMD_HOSTDIRMENU_LAST; // the dispatcher maps 8601..8699 to the item event

struct PHMENUITEM {
  int menuId;
  int handle;
  std::string name; // to find the entry again after another instance reloaded the table
};
std::vector<PHMENUITEM> g_menu;
const char* kIniSection = "Tev-A-Tel ";
} // namespace

PHRECENT ph_Recent[8];

int ph_MenuId(int handle) {
  for (const PHMENUITEM& m : g_menu)
    if (m.handle == handle) return m.menuId;
  return 0;
}

int PHTABLE::FindByMenuId(int menuId) {
  for (const PHMENUITEM& m : g_menu) {
    if (m.menuId != menuId) continue;
    PHONEBOOK e;
    int h = PHTABLE::ItemCopy(m.handle, &e) ? m.handle : PHTABLE::FindByName(m.name.c_str());
    PHTABLE::ClearItem(&e);
    return h;
  }
  return -1;
}

void ph_BuildQuickMenu(HMENU menu) {
  if (!menu) return;
  for (int id = PH_MENUFIRST; id <= PH_MENULAST; id++)
    while (os_MenuHasItem(menu, (ULONG)id)) os_MenuDeleteItem(menu, (ULONG)id);
  g_menu.clear();
  int count = 0;
  PHONEBOOK* t = PHTABLE::LockTable(&count);
  if (!t) return;
  std::vector<std::pair<int, std::string>> items; // handle, shown text
  std::vector<std::string> names;
  int skipped = 0;
  for (int i = 0; i < PH_ENTRIES && i < count; i++) {
    if (!t[i].name[0] || !t[i].qaccess) continue;
    if ((int)items.size() >= PH_MENULAST - PH_MENUFIRST) {
      skipped++;
      continue;
    }
    std::string text = os_GetText(9454);
    for (const char* p = t[i].name; *p; p++) text += (*p == '~' || *p == '&') ? '&' : *p;
    items.push_back({t[i].handle, text});
    names.push_back(ph_PlainName(t[i].name));
  }
  PHTABLE::UnlockTable(t);
  if (items.empty()) return;
  // Before the position two above "End Program", in the submenu that holds it.
  HMENU file = nullptr;
  for (ULONG pos = 0; pos < 16 && !file; pos++) {
    HMENU sub = os_MenuSubMenu(menu, pos);
    if (sub && os_MenuPosInMenu(sub, EV_ENDPROGRAM) >= 0) file = sub;
  }
  if (!file) file = menu;
  int at = os_MenuPosInMenu(file, EV_ENDPROGRAM) - 2;
  if (at < 0) at = -1;
  os_MenuInsertItem(file, at, (ULONG)PH_MENUFIRST, nullptr);
  if (at >= 0) at++;
  for (size_t n = 0; n < items.size(); n++) {
    int id = PH_MENUFIRST + 1 + (int)n;
    os_MenuInsertItem(file, at, (ULONG)id, items[n].second.c_str());
    if (at >= 0) at++;
    g_menu.push_back({id, items[n].first, names[n]});
    os_LogStdErr("PHQUICK: %s id %d\n", names[n].c_str(), id);
  }
  if (skipped) {
    char text[200];
    snprintf(text, sizeof text, "%d more host directory entries ask for a File-menu item; only %d fit", skipped,
             PH_MENULAST - PH_MENUFIRST);
    os_LogStdErr("PHONEBK: %s\n", text);
    if (ph_Host().statusText) ph_Host().statusText(text);
  }
}

// ---- recent connections --------------------------------------------------------------------
void ph_RecentConnections(int op, PHRECENT* r) {
  if (op == 1 && r) {
    int match = 7;
    for (int i = 0; i < 7; i++)
      if (strcmp(ph_Recent[i].connectTo, r->connectTo) == 0 && strcmp(ph_Recent[i].port, r->port) == 0) {
        match = i;
        break;
      }
    for (int i = match; i > 0; i--) ph_Recent[i] = ph_Recent[i - 1];
    ph_Recent[0] = *r;
  } else if (op == 2) {
    memset(ph_Recent, 0, sizeof ph_Recent);
    int n = 0;
    for (int i = 0; i < 8; i++) {
      char key[32], value[512] = "";
      snprintf(key, sizeof key, "RecentConnections%02d", i);
      if (os_IniMgr(OS_INI_READ, 0, kIniSection, key, value, sizeof value, 0) <= 0 || !value[0]) continue;
      std::vector<std::string> f = os_SplitText(value, '|');
      while (f.size() < 5) f.push_back("");
      PHRECENT x{};
      x.device = atoi(f[0].c_str());
      if (x.device == 0) continue;
      snprintf(x.connectTo, sizeof x.connectTo, "%s", f[1].c_str());
      snprintf(x.port, sizeof x.port, "%s", f[2].c_str());
      x.emu = atoi(f[3].c_str());
      snprintf(x.user, sizeof x.user, "%s", f[4].c_str());
      ph_Recent[n++] = x;
    }
  } else if (op == 3) {
    int n = 0;
    for (int i = 0; i < 8; i++) {
      char key[32];
      snprintf(key, sizeof key, "RecentConnections%02d", i);
      os_IniMgr(OS_INI_WRITE, 0, kIniSection, key, nullptr, 0, 0);
    }
    for (const PHRECENT& x : ph_Recent) {
      if (!x.device || !x.connectTo[0]) continue;
      char key[32], value[512];
      snprintf(key, sizeof key, "RecentConnections%02d", n++);
      snprintf(value, sizeof value, "%d|%s|%s|%d|%s", (int)x.device, x.connectTo, x.port, (int)x.emu, x.user);
      os_IniMgr(OS_INI_WRITE, 0, kIniSection, key, value, (int)strlen(value), 0);
    }
    os_IniFlush();
  }
}

// ---- start and end -------------------------------------------------------------------------
void ph_Init(const char* fileName) {
  const char* work = ph_Host().workDir ? ph_Host().workDir() : ".";
  const char* home = ph_Host().homeDir ? ph_Host().homeDir() : ".";
  if (fileName && *fileName) phFile.path = fileName;
  else phFile.path = ph_ChooseFile(work, ProgOpts.OptsPath, home);
  PHTABLE::InitTable();
  HMENU menu = ph_Host().fileMenu ? ph_Host().fileMenu() : nullptr;
  if (menu) os_MenuEnable(menu, CMD_CALLNEXT, false);
  // A new user has no host directory yet: that is an empty one (the next save makes the file),
  // not an error to show at every start. A file named on the command line must be there.
  bool named = fileName && *fileName;
  if (!named && !OSYS::FileExists(phFile.path.c_str()))
    os_LogStdErr("PHONEBOOK: %s does not exist yet: an empty host directory\n", phFile.path.c_str());
  else if (ph_TableReady())
    _phLoad(phFile.path.c_str());
  ph_BuildQuickMenu(menu);
}

void PhCleanup() {
  if (ph_HostDirectoryOpen()) {
    if (HWND w = ph_HostDirectoryWindow()) os_PostMsg(w, WM_COMMAND, (MPARAM)OS_DID_CANCEL, 1);
    for (int i = 0; i < 40 && ph_HostDirectoryOpen(); i++) {
      os_CoreLoop();
      os_Sleep(100);
    }
  }
  ph_EndDial(5000);
  ph_IemsiEnd(5000);
  if (ph_TableReady()) _phSave(phFile.path.c_str(), false);
  PHTABLE::CleanupTable();
  g_menu.clear();
  ph_QueueClear();
}

// ---- instance messages and events ----------------------------------------------------------
void ph_HostDirectoryRefresh(int handle); // ph_window.cpp

LONG ph_IpcMessage(ULONG code, ULONG value) {
  os_LogStdErr("PHONEBK: instance message %u %u\n", (unsigned)code, (unsigned)value);
  if (code == 5) {
    ph_BuildQuickMenu(ph_Host().fileMenu ? ph_Host().fileMenu() : nullptr);
    return 1;
  }
  if (code == 6) {
    ph_HostDirectoryRefresh((int)value);
    return 1;
  }
  return 0;
}

int ph_Command(ULONG event, UCHAR, void* pointer) {
  // A request still queued when the program ends (a start-up window, a menu click) opens no
  // dialog and makes no call while the program shuts down.
  if (ph_Host().shuttingDown && ph_Host().shuttingDown()) {
    os_LogStdErr("PHONEBK: event %u ignored while the program ends\n", (unsigned)event);
    return 0;
  }
  switch (event) {
  case CMD_HOSTDIRECTORY:
    ph_HostDirectory();
    break;
  case CMD_QUICKCONNECT:
    if (pointer) ph_DialString((const char*)pointer);
    else ph_QuickConnect();
    break;
  case EV_HOSTDIRITEM:
    ph_CallByMenuId((int)(intptr_t)pointer);
    break;
  case CMD_CALLNEXT:
    ph_RunDialer();
    break;
  }
  return 0;
}
