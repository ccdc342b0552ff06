// Menus: built from the menu templates of resources/menus.txt, attached to a frame as its menu
// bar or used as a pop-up. A chosen item posts WM_COMMAND (mp1 = item id) to the owner.
//
// Template format, one statement a line ("#" starts a comment line):
//   menubar <id> | popup <id>     begins a menu; "end" closes it
//   submenu "<text>"              begins a submenu; "end" closes it
//   item <id> "<text>" [check]    a command; "\t" in the text separates the accelerator text
//   separator [<id>]              a separator line
//   bar <id>                      (pop-ups) the submenus of menu bar <id>, as cascades
// "&" marks the mnemonic letter.
#include "platform/os_gui_p.h"
#include "platform/os_template.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

struct os_menu_ {
  // Guarded: the widgets may go with their window before the menu handle is destroyed.
  QPointer<QMenuBar> bar;  // root of a menu bar
  QPointer<QMenu> menu;    // root pop-up, or the submenu this handle names
  os_menu_* root = nullptr;
  HWND owner = nullptr;
  std::map<QMenu*, os_menu_*> subs; // handles of submenus (root only)
};

namespace {
typedef OS_MENUNODE MENUNODE;
typedef OS_MENUTEMPLATE MENUTEMPLATE;

const std::vector<MENUTEMPLATE>& Templates() {
  static std::vector<MENUTEMPLATE> all;
  static bool loaded = false;
  if (loaded) return all;
  loaded = true;
  QFile f(":/tev/menus.txt");
  if (!f.open(QIODevice::ReadOnly)) {
    os_LogStdErr("os: menu templates missing\n");
    return all;
  }
  QByteArray b = f.readAll();
  std::vector<std::string> errors;
  os_ParseMenuTemplates(std::string(b.constData(), (size_t)b.size()), all, errors);
  for (const std::string& e : errors) os_LogStdErr("os: menus.txt %s\n", e.c_str());
  return all;
}

const MENUTEMPLATE* FindTemplate(ULONG id, bool bar) {
  for (const MENUTEMPLATE& t : Templates())
    if (t.id == id && t.bar == bar) return &t;
  return nullptr;
}

QAction* MakeAction(QWidget* parent, os_menu_* root, const MENUNODE& n) {
  QAction* a = new QAction(osw_QString(n.text.c_str()), parent);
  a->setData(QVariant((uint)n.id));
  a->setCheckable(n.check);
  ULONG id = n.id;
  QObject::connect(a, &QAction::triggered, [root, id] {
    if (root->owner) os_PostMsg(root->owner, WM_COMMAND, (MPARAM)id, 0);
  });
  return a;
}

void Build(QMenu* into, os_menu_* root, const std::vector<MENUNODE>& items, int depth);

void BuildNode(QWidget* into, os_menu_* root, const MENUNODE& n, int depth) {
  switch (n.kind) {
  case MENUNODE::ITEM: into->addAction(MakeAction(into, root, n)); break;
  case MENUNODE::SEPARATOR: {
    QAction* s = new QAction(into);
    s->setSeparator(true);
    s->setData(QVariant((uint)n.id));
    into->addAction(s);
    break;
  }
  case MENUNODE::SUBMENU: {
    QMenu* m = new QMenu(osw_QString(n.text.c_str()), into);
    m->menuAction()->setData(QVariant(0u));
    Build(m, root, n.items, depth + 1);
    into->addAction(m->menuAction());
    break;
  }
  case MENUNODE::BAR: {
    const MENUTEMPLATE* t = FindTemplate(n.id, true);
    if (!t || depth > 4) break; // a pop-up may embed a bar, never itself
    for (const MENUNODE& s : t->items) BuildNode(into, root, s, depth + 1);
    break;
  }
  }
}

void Build(QMenu* into, os_menu_* root, const std::vector<MENUNODE>& items, int depth) {
  for (const MENUNODE& n : items) BuildNode(into, root, n, depth);
}

QList<QAction*> RootActions(HMENU m) {
  if (m->menu) return m->menu->actions();
  if (m->bar) return m->bar->actions();
  return {};
}

ULONG IdOf(QAction* a) { return a->menu() ? 0 : a->data().toUInt(); }

// Every action in the tree under m with that id (submenus searched in depth).
void Collect(const QList<QAction*>& acts, ULONG id, std::vector<QAction*>& out, int depth = 0) {
  if (depth > 8) return;
  for (QAction* a : acts) {
    if (a->menu()) Collect(a->menu()->actions(), id, out, depth + 1);
    else if (a->data().toUInt() == id) out.push_back(a);
  }
}

std::vector<QAction*> Find(HMENU m, ULONG id) {
  std::vector<QAction*> out;
  if (m) Collect(RootActions(m), id, out);
  return out;
}

// Posts WM_COMMAND on the main thread; menus are the main thread's.
template <class F> auto OnMain(F f) -> decltype(f()) {
  decltype(f()) r{};
  osw_OnMain([&] { r = f(); });
  return r;
}
} // namespace

HMENU os_LoadMenu(HWND owner, ULONG id, bool menubar) {
  if (!qApp) return nullptr;
  return OnMain([&]() -> HMENU {
    const MENUTEMPLATE* t = FindTemplate(id, menubar);
    if (!t) t = FindTemplate(id, !menubar);
    if (!t) {
      os_LogStdErr("os: menu %u not found\n", (unsigned)id);
      return nullptr;
    }
    HMENU m = new os_menu_;
    m->root = m;
    m->owner = owner;
    if (menubar) {
      if (!osw_Alive(owner) || owner->kind != OSWIN_FRAME) {
        delete m;
        return nullptr;
      }
      if (owner->menu) os_DestroyMenu(owner->menu);
      m->bar = new QMenuBar(owner->outer);
      m->bar->setNativeMenuBar(false);
      for (const MENUNODE& n : t->items) {
        if (n.kind == MENUNODE::SUBMENU || n.kind == MENUNODE::BAR) {
          BuildNode(m->bar, m, n, 0);
        } else if (n.kind == MENUNODE::ITEM) {
          m->bar->addAction(MakeAction(m->bar, m, n));
        }
      }
      static_cast<OsFrame*>(owner->outer)->layout_->setMenuBar(m->bar);
      owner->menuBar = m->bar;
      owner->menu = m;
    } else {
      m->menu = new QMenu(osw_OwnerWidget(owner));
      Build(m->menu, m, t->items, 0);
    }
    return m;
  });
}

void os_DestroyMenu(HMENU m) {
  if (!m || m->root != m) return; // submenu handles go with their root
  osw_OnMain([m] {
    if (osw_Alive(m->owner) && m->owner->menu == m) {
      m->owner->menu = nullptr;
      m->owner->menuBar = nullptr;
    }
    for (auto& s : m->subs) delete s.second;
    delete m->bar.data();
    delete m->menu.data();
    delete m;
  });
}

// A frame that goes away takes its menu bar along: the bar widget dies with the frame, the
// handle record here.
void osw_FreeAttachedMenu(HWND frame) {
  HMENU m = frame->menu;
  if (!m) return;
  frame->menu = nullptr;
  frame->menuBar = nullptr;
  for (auto& s : m->subs) delete s.second;
  delete m;
}

// Alt and a letter sent to a frame open the menu of the bar whose mnemonic it is.
bool osw_MenuMnemonic(HWND frame, char32_t c) {
  // Only a bar on the screen can open a menu (the toolkit needs its window).
  if (!frame->menuBar || c == 0 || !frame->menuBar->isVisible() || !frame->outer->windowHandle()) return false;
  QString want = QString::fromUcs4(&c, 1).toLower();
  for (QAction* a : frame->menuBar->actions()) {
    QString t = a->text();
    int i = t.indexOf('&');
    while (i >= 0 && i + 1 < t.size() && t[i + 1] == '&') i = t.indexOf('&', i + 2); // "&&" is a plain "&"
    if (i >= 0 && i + 1 < t.size() && QString(t[i + 1]).toLower() == want && a->isEnabled()) {
      frame->menuBar->setActiveAction(a);
      return true;
    }
  }
  return false;
}

HMENU os_MenuSubMenu(HMENU menu, ULONG pos) {
  if (!menu) return nullptr;
  return OnMain([&]() -> HMENU {
    QList<QAction*> acts = RootActions(menu);
    if (pos >= (ULONG)acts.size() || !acts[(int)pos]->menu()) return nullptr;
    QMenu* q = acts[(int)pos]->menu();
    os_menu_* root = menu->root;
    auto it = root->subs.find(q);
    if (it != root->subs.end()) return it->second;
    HMENU s = new os_menu_;
    s->menu = q;
    s->root = root;
    s->owner = root->owner;
    root->subs[q] = s;
    return s;
  });
}

int os_MenuPosFromID(HMENU menu, ULONG submenuPos, ULONG id) {
  if (!menu) return -1;
  HMENU in = submenuPos == OS_MENU_ROOT ? menu : os_MenuSubMenu(menu, submenuPos);
  return in ? os_MenuPosInMenu(in, id) : -1;
}

int os_MenuPosInMenu(HMENU menu, ULONG id) {
  if (!menu) return -1;
  return OnMain([&]() -> int {
    QList<QAction*> acts = RootActions(menu);
    for (int i = 0; i < acts.size(); i++)
      if (!acts[i]->menu() && acts[i]->data().toUInt() == id) return i;
    return -1;
  });
}

int os_MenuItemCount(HMENU menu) {
  if (!menu) return 0;
  return OnMain([&]() -> int { return (int)RootActions(menu).size(); });
}

ULONG os_MenuItemId(HMENU menu, int pos) {
  if (!menu) return 0xFFFFFFFFu;
  return OnMain([&]() -> ULONG {
    QList<QAction*> acts = RootActions(menu);
    if (pos < 0 || pos >= acts.size()) return 0xFFFFFFFFu;
    return IdOf(acts[pos]);
  });
}

bool os_MenuHasItem(HMENU menu, ULONG id) {
  return OnMain([&]() -> bool { return !Find(menu, id).empty(); });
}

void os_MenuEnable(HMENU menu, ULONG id, bool enable) {
  osw_OnMain([&] {
    for (QAction* a : Find(menu, id)) a->setEnabled(enable);
  });
}

void os_MenuCheck(HMENU menu, ULONG id, bool check) {
  osw_OnMain([&] {
    for (QAction* a : Find(menu, id)) {
      a->setCheckable(true);
      a->setChecked(check);
    }
  });
}

bool os_MenuIsEnabled(HMENU menu, ULONG id) {
  return OnMain([&]() -> bool {
    auto v = Find(menu, id);
    return !v.empty() && v[0]->isEnabled();
  });
}

bool os_MenuIsChecked(HMENU menu, ULONG id) {
  return OnMain([&]() -> bool {
    auto v = Find(menu, id);
    return !v.empty() && v[0]->isChecked();
  });
}

bool os_MenuInsertItem(HMENU menu, int pos, ULONG id, const char* text) {
  if (!menu) return false;
  return OnMain([&]() -> bool {
    QWidget* w = menu->menu ? (QWidget*)menu->menu.data() : (QWidget*)menu->bar.data();
    if (!w) return false;
    QList<QAction*> acts = w->actions();
    QAction* before = (pos >= 0 && pos < acts.size()) ? acts[pos] : nullptr;
    MENUNODE n;
    n.id = id;
    QAction* a;
    if (text) {
      n.text = text;
      a = MakeAction(w, menu->root, n);
    } else {
      a = new QAction(w);
      a->setSeparator(true);
      a->setData(QVariant((uint)id));
    }
    w->insertAction(before, a);
    return true;
  });
}

bool os_MenuDeleteItem(HMENU menu, ULONG id) {
  return OnMain([&]() -> bool {
    auto v = Find(menu, id);
    if (v.empty()) return false;
    QAction* a = v[0];
    for (QObject* o : a->associatedObjects())
      if (QWidget* w = qobject_cast<QWidget*>(o)) w->removeAction(a);
    delete a;
    return true;
  });
}

bool os_MenuSetItemText(HMENU menu, ULONG id, const char* text) {
  return OnMain([&]() -> bool {
    auto v = Find(menu, id);
    for (QAction* a : v) a->setText(osw_QString(text ? text : ""));
    return !v.empty();
  });
}

STRING os_MenuQueryItemText(HMENU menu, ULONG id) {
  STRING r;
  osw_OnMain([&] {
    auto v = Find(menu, id);
    if (!v.empty()) r = osw_Utf8(v[0]->text());
  });
  return r;
}

void os_MenuPopup(HMENU menu, HWND window, LONG x, LONG y) {
  if (!menu || !menu->menu) return;
  osw_OnMain([=] {
    QPoint at((int)x, (int)y);
    if (osw_Alive(window) && window->canvas) at = window->canvas->mapToGlobal(at);
    if (osw_Alive(window)) menu->root->owner = menu->root->owner ? menu->root->owner : window;
    menu->menu->popup(at);
  });
}

void os_MenuShowBar(HWND frame, bool show) {
  osw_OnMain([=] {
    if (osw_Alive(frame) && frame->menuBar) frame->menuBar->setVisible(show);
  });
}

bool os_MenuActivate(HMENU menu, ULONG id) {
  return OnMain([&]() -> bool {
    auto v = Find(menu, id);
    if (v.empty() || !v[0]->isEnabled()) return false;
    v[0]->trigger();
    return true;
  });
}
