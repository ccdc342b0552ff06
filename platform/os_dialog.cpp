// Dialogs: templates under resources/dialogs/<id>.dlg built into widgets, the modal run and
// its result, the item services that settings pages use; message boxes and the entry box.
//
// Template format, one statement a line ("#" starts a comment line; pixels, top-left origin):
//   dialog <id> "<title>" <cx> <cy>                          first statement
//   label  <id> <x> <y> <cx> <cy> "<text>"
//   entry  <id> <x> <y> <cx> <cy> [secret] [limit <n>]       one-line entry field
//   check  <id> <x> <y> <cx> <cy> "<text>"                   check box
//   radio  <id> <x> <y> <cx> <cy> "<text>" [group <n>]       radio buttons of a group exclude each other
//   list   <id> <x> <y> <cx> <cy>                            list box
//   combo  <id> <x> <y> <cx> <cy> [edit]                     drop-down list (editable with "edit")
//   spin   <id> <x> <y> <cx> <cy> <min> <max>                number field
//   group  <id> <x> <y> <cx> <cy> "<text>"                   frame with a title
//   button <id> <x> <y> <cx> <cy> "<text>" [default]         push button: WM_COMMAND with its id
//   tabs   <id> <x> <y> <cx> <cy>                            notebook: pages added by os_DlgTabAddPage
//   well   <id> <x> <y> <cx> <cy> [group <n>]                colour swatch; the wells of a group are
//                                                            checked like radio buttons
//   preview <id> <x> <y> <cx> <cy>                           painted area (os_SubWin gives its window)
// Ids are 1..65535 and unique within a dialog; "&" marks a mnemonic letter.
#include "platform/os_gui_p.h"
#include "platform/os_template.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>

namespace {
// Text templates become live Qt widgets here, and the rest of the program reaches those widgets by
// number through a dialog record. BuildDialog creates the controls and wires their signals, so
// that user actions arrive at the dialog's procedure as WM_CONTROL or WM_COMMAND. os_ProcessDlg
// then runs a nested event loop until os_DismissDlg stores a result and ends it. The item
// functions find a widget with Item and act on it by its Qt type. Widgets belong to the GUI
// thread, so the public functions that touch them hop there and wait for the outcome.
std::atomic<bool> g_unattended{false};
// Touched on the GUI thread only, by os_ProcessDlg and os_QueryActiveDialog, which is why it has
// no lock.
std::vector<HWND> g_running; // dialogs inside os_ProcessDlg, innermost last

// The top-level window of a dialog. Esc and the window's close button do not close it themselves;
// both become a WM_CLOSE call, and the window stays until the procedure dismisses or destroys it.
class OsDialog : public QDialog {
public:
  OsDialog(HWND h, QWidget* parent) : QDialog(parent), h_(h) {}
  void reject() override { osw_Call(h_, WM_CLOSE, 0, 0); } // Esc: the procedure decides
protected:
  // F1: the help topic of the page that has the focus, else of the dialog.
  void keyPressEvent(QKeyEvent* e) override {
    // Everything but a plain F1 goes on to QDialog, which handles Enter for the default button and
    // Esc through reject().
    if (e->key() != Qt::Key_F1 || e->modifiers() != Qt::NoModifier) return QDialog::keyPressEvent(e);
    QWidget* from = QApplication::focusWidget();
    if (!from || !isAncestorOf(from)) from = focusWidget(); // the control that last had the focus here
    // The walk goes from the control outwards, so a notebook page with a topic wins over the
    // dialog around it. A page whose property was cleared by os_LoadDlgTemplate is passed over,
    // because an empty QVariant is not valid.
    for (QWidget* w = from; w; w = w->parentWidget())
      if (w->property("tevHelpId").isValid()) return os_HelpDisplayDefault(w->property("tevHelpId").toUInt());
    os_HelpDisplayDefault(property("tevHelpId").toUInt());
  }
  void closeEvent(QCloseEvent* e) override {
    // An accepted close event would let Qt hide the window before the procedure had its say.
    e->ignore();
    osw_Call(h_, WM_CLOSE, 0, 0);
  }
private:
  HWND h_;
};

// Finds the widget for an id, first among the dialog's own controls and then on its pages. Returns
// null for a dead dialog or an unknown id, which callers treat as nothing to do. Must run on the
// GUI thread, since the callers use the widget directly.
QWidget* Item(HWND dialog, ULONG id) {
  if (!osw_Alive(dialog)) return nullptr;
  auto it = dialog->controls.find(id);
  if (it != dialog->controls.end()) return it->second;
  // A control of one of the dialog's pages (notebook pages are child windows).
  HWND r = os_SubWin(dialog, id);
  // os_SubWin can also return a window that is no control, such as a page. Only a record whose
  // parent lists this same widget under this id is accepted.
  if (r && r->parent) {
    auto p = r->parent->controls.find(id);
    if (p != r->parent->controls.end() && p->second == r->outer) return r->outer;
  }
  return nullptr;
}

// Paints a well and stores its colour in the "tevRgb" property. The property is both the value
// os_QueryDlgItemColor reads back and the mark that tells a well from an ordinary push button.
void SetWellColor(QPushButton* b, ULONG rgb) {
  b->setProperty("tevRgb", (uint)(rgb & 0xFFFFFF));
  // Six hex digits padded with zeros: 0x80 gives "#000080". Without the padding the style sheet
  // would get "#80", which is no colour.
  QString c = QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
  // The checked well gets a frame that shows on dark and light colours alike.
  b->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid #808080;}"
                                  "QPushButton:checked{border:3px solid #ffffff;outline:2px solid #000000;}"
                                  "QPushButton:focus{border:2px dotted #000000;}")
                       .arg(c));
}

// Packs the control id into the low 16 bits and the code into the high 16: id 101 with code 2 is
// sent as 0x20065. This holds only for ids up to 65535.
void Notify(HWND dialog, ULONG id, ULONG code) {
  osw_Call(dialog, WM_CONTROL, (MPARAM)(id | code << 16), 0);
}

// Builds the controls of a template into a dialog record; false with the reason logged.
bool BuildDialog(HWND h, QWidget* into, const std::string& text, const char* what) {
  OS_DLGTEMPLATE t;
  std::vector<std::string> errors;
  bool ok = os_ParseDlgTemplate(text, &t, errors);
  // Messages are logged even when the parser accepts the template, so complaints that do not stop
  // the dialog still show up.
  for (const std::string& e : errors) os_LogStdErr("os: dialog %s %s\n", what, e.c_str());
  if (!ok) return false;
  into->setWindowTitle(osw_QString(t.title.c_str()));
  // A template's number doubles as its help topic for F1; number 0 leaves the property unset.
  if (t.id) into->setProperty("tevHelpId", (uint)t.id);
  into->resize((int)t.cx, (int)t.cy);
  // Only a dialog of its own gets a fixed size. A page must stay resizable, because the notebook
  // it is put into lays it out.
  if (h->kind == OSWIN_DIALOG) into->setFixedSize((int)t.cx, (int)t.cy);
  // One button group for each group number, made when its first member appears. The groups are
  // children of the container widget and are freed with it.
  std::map<long, QButtonGroup*> groups;
  for (const OS_DLGITEM& it : t.items) {
    QWidget* c = nullptr;
    ULONG cid = it.id;
    QString text = osw_QString(it.text.c_str());
    const std::string& k = it.kind;
    if (k == "label") {
      c = new QLabel(text, into);
    } else if (k == "entry") {
      QLineEdit* le = new QLineEdit(into);
      if (it.secret) le->setEchoMode(QLineEdit::Password);
      if (it.limit > 0) le->setMaxLength(it.limit);
      // textEdited fires for typing but not for setText, so a procedure that fills the field with
      // os_SetDlgItemText gets no OS_CN_CHANGED back.
      QObject::connect(le, &QLineEdit::textEdited, [h, cid] { Notify(h, cid, OS_CN_CHANGED); });
      QObject::connect(le, &QLineEdit::returnPressed, [h, cid] { Notify(h, cid, OS_CN_ENTER); });
      c = le;
    } else if (k == "check") {
      QCheckBox* b = new QCheckBox(text, into);
      // clicked fires for a user's click and for click(), not for setChecked. os_SetDlgItemCheck
      // is therefore silent, while os_DlgClickItem notifies the procedure.
      QObject::connect(b, &QCheckBox::clicked, [h, cid] { Notify(h, cid, OS_CN_CLICKED); });
      c = b;
    } else if (k == "radio") {
      QRadioButton* b = new QRadioButton(text, into);
      b->setAutoExclusive(false); // the group below decides, not the parent widget
      if (!groups.count(it.group)) groups[it.group] = new QButtonGroup(into);
      groups[it.group]->addButton(b);
      QObject::connect(b, &QRadioButton::clicked, [h, cid] { Notify(h, cid, OS_CN_CLICKED); });
      c = b;
    } else if (k == "well") {
      QPushButton* b = new QPushButton(into);
      b->setCheckable(true);
      // Push buttons in a QDialog are auto-default unless told otherwise; a focused well would
      // then take Enter away from the dialog's default button.
      b->setAutoDefault(false);
      // A mouse click on a well leaves the focus where it was; only the Tab key moves it here.
      b->setFocusPolicy(Qt::TabFocus);
      long g = it.group + 0x10000; // wells and radio buttons never share a group
      if (!groups.count(g)) groups[g] = new QButtonGroup(into);
      groups[g]->addButton(b);
      QObject::connect(b, &QPushButton::clicked, [h, cid] { Notify(h, cid, OS_CN_CLICKED); });
      SetWellColor(b, 0xC0C0C0);
      c = b;
    } else if (k == "list") {
      QListWidget* l = new QListWidget(into);
      QObject::connect(l, &QListWidget::currentRowChanged, [h, cid] { Notify(h, cid, OS_CN_SELECT); });
      QObject::connect(l, &QListWidget::itemActivated, [h, cid] { Notify(h, cid, OS_CN_ENTER); });
      c = l;
    } else if (k == "combo") {
      QComboBox* b = new QComboBox(into);
      b->setEditable(it.editable);
      QObject::connect(b, &QComboBox::currentIndexChanged, [h, cid] { Notify(h, cid, OS_CN_SELECT); });
      c = b;
    } else if (k == "spin") {
      QSpinBox* s = new QSpinBox(into);
      // The range is set before the signal is connected. A minimum above 0 moves the value at
      // once, and the procedure would otherwise get OS_CN_CHANGED while the dialog is still being
      // built.
      s->setRange((int)it.lo, (int)it.hi);
      // Unlike textEdited of an entry field, valueChanged also fires when the program sets a new
      // value, so a procedure that writes to a spin field hears of its own change.
      QObject::connect(s, &QSpinBox::valueChanged, [h, cid] { Notify(h, cid, OS_CN_CHANGED); });
      c = s;
    } else if (k == "progress") {
      QProgressBar* p = new QProgressBar(into);
      p->setRange(0, 100);
      p->setValue(0);
      c = p;
    } else if (k == "group") {
      c = new QGroupBox(text, into);
    } else if (k == "tabs") {
      QTabWidget* t = new QTabWidget(into);
      QObject::connect(t, &QTabWidget::currentChanged, [h, cid] { Notify(h, cid, OS_CN_SELECT); });
      c = t;
    } else if (k == "button") {
      QPushButton* b = new QPushButton(text, into);
      b->setDefault(it.isDefault);
      // Keeps Enter on the template's default button even while another button has the focus.
      b->setAutoDefault(false);
      // Buttons send WM_COMMAND with the bare id, not the packed WM_CONTROL form the other
      // controls use.
      QObject::connect(b, &QPushButton::clicked, [h, cid] { osw_Call(h, WM_COMMAND, (MPARAM)cid, 1); });
      c = b;
    }
    HWND rec = nullptr;
    // The canvas takes its record in the constructor, so for this kind the record has to exist
    // before the widget. The other kinds get theirs further down, once the widget is known to
    // exist.
    if (k == "preview") { // a painted child: drawn through the surface functions
      rec = osw_NewRecord(h, cid, nullptr, OS_WS_CHILD, OSWIN_CHILD);
      rec->canvas = new OsCanvas(rec, into);
      c = rec->canvas;
    }
    // A kind that no branch above handles leaves no widget, no record and no entry in the control
    // list.
    if (!c) continue;
    c->setGeometry((int)it.x, (int)it.y, (int)it.cx, (int)it.cy);
    if (k == "group") c->lower(); // frames stay behind the controls they surround
    // The map serves lookup by id and the vector keeps template order for os_DlgItemIds; a control
    // must be entered in both.
    h->controls[cid] = c;
    h->controlOrder.push_back(cid);
    // The control gets a child record of its own, with no procedure. osw_ControlSetText and
    // osw_ControlText depend on its id and outer matching the entry in the parent's map.
    if (!rec) rec = osw_NewRecord(h, cid, nullptr, OS_WS_CHILD, OSWIN_CHILD);
    rec->outer = c;
    if (rec->canvas) {
      osw_SyncImage(rec);
      rec->created = true;
    }
  }
  return true;
}

// Makes a record and its widget, builds the controls, then lets the procedure initialise them. A
// page needs a live owner and becomes its child record; a dialog has no parent record and uses the
// owner only as its Qt parent. Returns null if the template is bad or the procedure destroyed the
// dialog at once. GUI thread only.
HWND MakeDialog(HWND owner, const std::string& text, const char* what, OS_WINPROC proc, void* user, bool page) {
  if (page && !osw_Alive(owner)) return nullptr;
  HWND h = osw_NewRecord(page ? owner : nullptr, 0, proc, 0, page ? OSWIN_PAGE : OSWIN_DIALOG);
  h->user = user;
  QWidget* w;
  if (page) {
    // This parent is provisional for a notebook page: addTab later moves the widget into the
    // notebook, while its record stays under the owner.
    w = new QWidget(owner->canvas ? (QWidget*)owner->canvas : owner->outer);
  } else {
    w = new OsDialog(h, osw_OwnerWidget(owner)); // modal only while os_ProcessDlg runs it
  }
  h->outer = w;
  if (!BuildDialog(h, w, text, what)) {
    os_DestroyWindow(h);
    delete w;
    return nullptr;
  }
  h->created = true;
  // Sent only after every control exists, so the procedure can fill them by id. The user pointer
  // is passed here and is also in h->user.
  osw_Call(h, WM_INITDLG, 0, (MPARAM)user);
  // The procedure may have destroyed its own dialog during WM_INITDLG, so the record has to be
  // checked again before it is used.
  if (!osw_Alive(h)) return nullptr;
  // A page is shown at once, to appear with its notebook; a dialog stays hidden until
  // os_ProcessDlg or the caller shows it.
  if (page) w->show();
  return h;
}

// Sets what counts as the text of a control, by widget type: the caption, the content, the number
// or the selected entry. A null or unhandled widget is ignored. Text that is no number becomes 0,
// which a spin field then pulls into its range.
void SetText(QWidget* c, const QString& t) {
  if (auto* x = qobject_cast<QLineEdit*>(c)) x->setText(t);
  else if (auto* x = qobject_cast<QLabel*>(c)) x->setText(t);
  else if (auto* x = qobject_cast<QAbstractButton*>(c)) x->setText(t);
  else if (auto* x = qobject_cast<QGroupBox*>(c)) x->setTitle(t);
  else if (auto* x = qobject_cast<QComboBox*>(c)) {
    // An editable combo takes any text. A fixed one can only select an existing entry, and text
    // that is not in it gives index -1, which clears the selection.
    if (x->isEditable()) x->setEditText(t);
    else x->setCurrentIndex(x->findText(t));
  } else if (auto* x = qobject_cast<QSpinBox*>(c)) x->setValue(t.toInt());
  else if (auto* x = qobject_cast<QProgressBar*>(c)) x->setValue(t.toInt());
  else if (auto* x = qobject_cast<QListWidget*>(c)) {
    // With several equal entries the first is selected; with none the current item is cleared.
    auto found = x->findItems(t, Qt::MatchExactly);
    x->setCurrentItem(found.isEmpty() ? nullptr : found[0]);
  }
}

// The counterpart of SetText, with the same types. Button and label captions come back with their
// "&" marks, and a list without a current item gives an empty string.
QString GetText(QWidget* c) {
  if (auto* x = qobject_cast<QLineEdit*>(c)) return x->text();
  if (auto* x = qobject_cast<QLabel*>(c)) return x->text();
  if (auto* x = qobject_cast<QAbstractButton*>(c)) return x->text();
  if (auto* x = qobject_cast<QGroupBox*>(c)) return x->title();
  if (auto* x = qobject_cast<QComboBox*>(c)) return x->currentText();
  if (auto* x = qobject_cast<QSpinBox*>(c)) return QString::number(x->value());
  if (auto* x = qobject_cast<QProgressBar*>(c)) return QString::number(x->value());
  if (auto* x = qobject_cast<QListWidget*>(c)) return x->currentItem() ? x->currentItem()->text() : QString();
  return QString();
}

// Runs f on the GUI thread and hands back its result. The result type must be
// default-constructible, as r starts as its empty or zero value; calls without a result use
// osw_OnMain directly.
template <class F> auto OnMain(F f) -> decltype(f()) {
  decltype(f()) r{};
  osw_OnMain([&] { r = f(); });
  return r;
}
} // namespace

// ---- loading and running -----------------------------------------------------------------
HWND os_LoadDlgTemplate(HWND owner, const char* text, OS_WINPROC proc, void* user, bool page) {
  // Without a Qt application no widget may be created, so the call fails instead of hopping to a
  // thread that has no event loop.
  if (!qApp || !text) return nullptr;
  return OnMain([&]() -> HWND {
    HWND h = MakeDialog(owner, text, "(text)", proc, user, page);
    // A plug-in's page has no help topic of its own: F1 shows the topic of the page around it.
    if (h && page) h->outer->setProperty("tevHelpId", QVariant());
    return h;
  });
}

static HWND LoadById(HWND owner, ULONG id, OS_WINPROC proc, void* user, bool page) {
  if (!qApp) return nullptr;
  return OnMain([&]() -> HWND {
    // Templates are compiled into the program as Qt resources: id 19990 is read from
    // ":/tev/dialogs/19990.dlg".
    QFile f(QStringLiteral(":/tev/dialogs/%1.dlg").arg(id));
    if (!f.open(QIODevice::ReadOnly)) {
      os_LogStdErr("os: dialog template %u not found\n", (unsigned)id);
      return nullptr;
    }
    QByteArray b = f.readAll();
    char what[16];
    snprintf(what, sizeof what, "%u", (unsigned)id);
    HWND h = MakeDialog(owner, std::string(b.constData(), (size_t)b.size()), what, proc, user, page);
    // The id is set after MakeDialog returns, thus after WM_INITDLG; the procedure cannot rely on
    // it during initialisation.
    if (h) h->id = id;
    return h;
  });
}

HWND os_LoadDlg(HWND owner, ULONG id, OS_WINPROC proc, void* user) { return LoadById(owner, id, proc, user, false); }

HWND os_LoadDlgPage(HWND parent, ULONG id, OS_WINPROC proc, void* user) { return LoadById(parent, id, proc, user, true); }

// Shows a dialog modally and returns the result given to os_DismissDlg. Returns 0 at once for a
// dead dialog, a page, or a dialog that is already running. The dialog is hidden afterwards but
// not destroyed, so the caller can still read its fields and must destroy it.
int os_ProcessDlg(HWND dialog) {
  if (!osw_Alive(dialog) || dialog->kind != OSWIN_DIALOG) return 0;
  if (!osw_IsMain()) return OnMain([&]() -> int { return os_ProcessDlg(dialog); });
  if (dialog->dlgLoop) return 0; // already running
  // A procedure may dismiss the dialog before it runs, for example in WM_INITDLG. It is then never
  // shown, and the stored result is returned directly.
  if (!dialog->dlgDismissed) {
    QEventLoop loop;
    dialog->dlgLoop = &loop;
    g_running.push_back(dialog);
    bool wasVisible = dialog->outer->isVisible();
    if (wasVisible) dialog->outer->hide(); // modality changes only on a hidden window
    dialog->outer->setWindowModality(Qt::ApplicationModal);
    dialog->outer->show();
    dialog->outer->raise();
    dialog->outer->activateWindow();
    loop.exec();
    // The procedure may have destroyed the window while the loop ran. The record is still used
    // here for its loop and result, but the widget is touched only after the osw_Alive check
    // below.
    dialog->dlgLoop = nullptr;
    g_running.erase(std::find(g_running.begin(), g_running.end(), dialog));
  }
  if (osw_Alive(dialog)) {
    dialog->outer->hide();
    // Modality is taken back so that the same dialog can later be shown without blocking the other
    // windows.
    dialog->outer->setWindowModality(Qt::NonModal);
  }
  int r = dialog->dlgResult;
  // Clearing the flag allows another run; left set, the next call would return the old result
  // without showing anything.
  dialog->dlgDismissed = false;
  return r;
}

// Stores the result and ends the dialog's loop if there is one. It can be called from any thread.
void os_DismissDlg(HWND dialog, int result) {
  // A dialog whose window is gone but whose loop still runs is let through, as otherwise
  // os_ProcessDlg would never return.
  if (!dialog || (!osw_Alive(dialog) && !dialog->dlgLoop)) return;
  if (!osw_IsMain()) {
    osw_OnMain([dialog, result] { os_DismissDlg(dialog, result); });
    return;
  }
  dialog->dlgResult = result;
  dialog->dlgDismissed = true;
  if (dialog->dlgLoop) dialog->dlgLoop->exit(result);
}

// ---- items -------------------------------------------------------------------------------
bool osw_ControlSetText(HWND h, const QString& t) {
  if (!h->parent || !h->parent->controls.count(h->id) || h->parent->controls[h->id] != h->outer) return false;
  SetText(h->outer, t);
  return true;
}

bool osw_ControlText(HWND h, QString* t) {
  if (!h->parent || !h->parent->controls.count(h->id) || h->parent->controls[h->id] != h->outer) return false;
  *t = GetText(h->outer);
  return true;
}

void os_SetDlgItemText(HWND d, ULONG id, const char* text) {
  QString t = osw_QString(text ? text : "");
  osw_OnMain([&] {
    if (QWidget* c = Item(d, id)) SetText(c, t);
  });
}

// An unknown id and an empty field both give an empty string.
STRING os_QueryDlgItemText(HWND d, ULONG id) {
  STRING r;
  osw_OnMain([&] {
    if (QWidget* c = Item(d, id)) r = osw_Utf8(GetText(c));
  });
  return r;
}

// Takes 0 for off, 1 for on and 2 for the undecided state, which only check boxes have; for other
// buttons 2 counts as on.
void os_SetDlgItemCheck(HWND d, ULONG id, int state) {
  osw_OnMain([&] {
    QWidget* c = Item(d, id);
    if (auto* x = qobject_cast<QCheckBox*>(c); x && (state == 2 || x->isTristate())) {
      // The third state (a flag's "maybe") shows grey; the box keeps offering it.
      x->setTristate(true);
      x->setCheckState(state == 2 ? Qt::PartiallyChecked : state ? Qt::Checked : Qt::Unchecked);
      return;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(c)) {
      b->setCheckable(true);
      // The group is made exclusive before the button is checked, so that checking it clears the
      // other members.
      if (auto* g = b->group(); g && state) g->setExclusive(true);
      b->setChecked(state != 0);
    }
  });
}

int os_QueryDlgItemCheck(HWND d, ULONG id) {
  return OnMain([&]() -> int {
    QWidget* c = Item(d, id);
    if (auto* x = qobject_cast<QCheckBox*>(c); x && x->checkState() == Qt::PartiallyChecked) return 2;
    auto* b = qobject_cast<QAbstractButton*>(c);
    return b && b->isChecked() ? 1 : 0;
  });
}

void os_EnableDlgItem(HWND d, ULONG id, bool enable) {
  osw_OnMain([&] {
    if (QWidget* c = Item(d, id)) c->setEnabled(enable);
  });
}

bool os_IsDlgItemEnabled(HWND d, ULONG id) {
  return OnMain([&]() -> bool {
    QWidget* c = Item(d, id);
    return c && c->isEnabled();
  });
}

void os_ShowDlgItem(HWND d, ULONG id, bool show) {
  osw_OnMain([&] {
    if (QWidget* c = Item(d, id)) c->setVisible(show);
  });
}

// Sixteen bytes hold the longest value, "-2147483648" with its 11 characters and the end mark.
void os_SetDlgItemInt(HWND d, ULONG id, LONG value) {
  char b[16];
  snprintf(b, sizeof b, "%d", (int)value);
  os_SetDlgItemText(d, id, b);
}

// Reads a whole decimal number from a control: " 42 " gives 42, while "12a", "-" and an empty
// field fail. On failure *value is left alone. A null value pointer just tests the text.
bool os_QueryDlgItemInt(HWND d, ULONG id, LONG* value) {
  STRING s = os_QueryDlgItemText(d, id);
  std::string t = s.Std();
  while (!t.empty() && t.back() == ' ') t.pop_back();
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') i++;
  std::string n = t.substr(i);
  char* end = nullptr;
  long long v = strtoll(n.c_str(), &end, 10);
  // The longest number in range has 11 characters. The length limit also keeps strtoll from
  // overflowing, but refuses longer forms with leading zeros. *end is set when anything follows
  // the digits.
  if (n.empty() || n.size() > 11 || *end || v < -2147483648LL || v > 2147483647LL) return false;
  if (value) *value = (LONG)v;
  return true;
}

void os_SetDlgItemLimit(HWND d, ULONG id, int maxChars) {
  osw_OnMain([&] {
    // Zero or less restores 32767, Qt's own default. A limit shorter than the present text cuts
    // that text.
    if (auto* e = qobject_cast<QLineEdit*>(Item(d, id))) e->setMaxLength(maxChars > 0 ? maxChars : 32767);
  });
}

void os_DlgFocusItem(HWND d, ULONG id) {
  osw_OnMain([&] {
    if (QWidget* c = Item(d, id)) c->setFocus(Qt::OtherFocusReason);
  });
}

bool os_DlgListSetText(HWND d, ULONG id, int index, const char* text) {
  QString t = osw_QString(text ? text : "");
  return OnMain([&]() -> bool {
    QWidget* c = Item(d, id);
    if (auto* l = qobject_cast<QListWidget*>(c); l && index >= 0 && index < l->count()) {
      l->item(index)->setText(t);
      return true;
    }
    if (auto* b = qobject_cast<QComboBox*>(c); b && index >= 0 && index < b->count()) {
      b->setItemText(index, t);
      return true;
    }
    return false;
  });
}

void os_DlgListClear(HWND d, ULONG id) {
  osw_OnMain([&] {
    QWidget* c = Item(d, id);
    if (auto* l = qobject_cast<QListWidget*>(c)) l->clear();
    else if (auto* b = qobject_cast<QComboBox*>(c)) b->clear();
  });
}

// Appends an entry and returns its index, or -1 if the id is neither a list nor a combo.
int os_DlgListAdd(HWND d, ULONG id, const char* text) {
  QString t = osw_QString(text ? text : "");
  return OnMain([&]() -> int {
    QWidget* c = Item(d, id);
    if (auto* l = qobject_cast<QListWidget*>(c)) {
      l->addItem(t);
      return l->count() - 1;
    }
    // The first entry added to an empty combo becomes the current one by itself, and that would
    // reach the procedure as OS_CN_SELECT.
    if (auto* b = qobject_cast<QComboBox*>(c)) {
      QSignalBlocker quiet(b); // filling is not a choice of the user
      b->addItem(t);
      return b->count() - 1;
    }
    return -1;
  });
}

int os_DlgListCount(HWND d, ULONG id) {
  return OnMain([&]() -> int {
    QWidget* c = Item(d, id);
    if (auto* l = qobject_cast<QListWidget*>(c)) return l->count();
    if (auto* b = qobject_cast<QComboBox*>(c)) return b->count();
    return 0;
  });
}

STRING os_DlgListText(HWND d, ULONG id, int index) {
  STRING r;
  osw_OnMain([&] {
    QWidget* c = Item(d, id);
    if (auto* l = qobject_cast<QListWidget*>(c)) {
      // QListWidget gives null for an index out of range, so the list needs no bounds check of its
      // own.
      if (QListWidgetItem* i = l->item(index)) r = osw_Utf8(i->text());
    } else if (auto* b = qobject_cast<QComboBox*>(c)) {
      if (index >= 0 && index < b->count()) r = osw_Utf8(b->itemText(index));
    }
  });
  return r;
}

// An index out of range clears the selection. Signals stay on, so a real change reaches the
// procedure as OS_CN_SELECT.
void os_DlgListSelect(HWND d, ULONG id, int index) {
  osw_OnMain([&] {
    QWidget* c = Item(d, id);
    if (auto* l = qobject_cast<QListWidget*>(c)) l->setCurrentRow(index >= 0 && index < l->count() ? index : -1);
    else if (auto* b = qobject_cast<QComboBox*>(c)) b->setCurrentIndex(index >= 0 && index < b->count() ? index : -1);
  });
}

void os_SetDlgItemFont(HWND d, ULONG id, const char* font) {
  osw_OnMain([&] {
    QWidget* c = Item(d, id);
    if (!c || !font) return;
    char* end = nullptr;
    long points = strtol(font, &end, 10);
    // The form is "<points>.<name>": "10.Monospace" gives 10 points and the family "Monospace". A
    // missing size, a size outside 1 to 72 or an empty name leaves the font unchanged.
    if (end == font || *end != '.' || points <= 0 || points > 72 || !end[1]) return;
    QFont f(QString::fromUtf8(end + 1), (int)points);
    c->setFont(f);
  });
}

void os_DlgListSetMultiple(HWND d, ULONG id, bool on) {
  osw_OnMain([&] {
    if (auto* l = qobject_cast<QListWidget*>(Item(d, id)))
      l->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  });
}

// Adds a row to the selection in a list set up by os_DlgListSetMultiple. In a single-selection
// list the row replaces the old choice.
void os_DlgListSelectAlso(HWND d, ULONG id, int index) {
  osw_OnMain([&] {
    auto* l = qobject_cast<QListWidget*>(Item(d, id));
    if (!l || index < 0 || index >= l->count()) return;
    if (l->selectionMode() == QAbstractItemView::SingleSelection) l->setCurrentRow(index);
    else l->setCurrentRow(index, QItemSelectionModel::Select);
  });
}

std::vector<int> os_DlgListSelectedRows(HWND d, ULONG id) {
  std::vector<int> rows;
  osw_OnMain([&] {
    auto* l = qobject_cast<QListWidget*>(Item(d, id));
    if (!l) return;
    for (int i = 0; i < l->count(); i++)
      if (l->item(i)->isSelected()) rows.push_back(i);
  });
  return rows;
}

// This is the current row, which in a multiple-selection list need not be the only selected one;
// os_DlgListSelectedRows gives them all.
int os_DlgListSelected(HWND d, ULONG id) {
  return OnMain([&]() -> int {
    QWidget* c = Item(d, id);
    if (auto* l = qobject_cast<QListWidget*>(c)) return l->currentRow();
    if (auto* b = qobject_cast<QComboBox*>(c)) return b->currentIndex();
    return -1;
  });
}

bool os_DlgListDelete(HWND d, ULONG id, int index) {
  return OnMain([&]() -> bool {
    QWidget* c = Item(d, id);
    if (auto* l = qobject_cast<QListWidget*>(c)) {
      if (index < 0 || index >= l->count()) return false;
      // takeItem removes the item from the list and passes its ownership to the caller, so it has
      // to be deleted here.
      delete l->takeItem(index);
      return true;
    }
    if (auto* b = qobject_cast<QComboBox*>(c)) {
      if (index < 0 || index >= b->count()) return false;
      b->removeItem(index);
      return true;
    }
    return false;
  });
}

std::vector<ULONG> os_DlgItemIds(HWND d) {
  std::vector<ULONG> r;
  osw_OnMain([&] {
    if (osw_Alive(d)) r = d->controlOrder;
  });
  return r;
}

// Acts as a user's click: the procedure's handler runs inside click(), so the call returns only
// after it, even if the handler opens another dialog. A disabled or missing button gives false.
bool os_DlgClickItem(HWND d, ULONG id) {
  return OnMain([&]() -> bool {
    auto* b = qobject_cast<QAbstractButton*>(Item(d, id));
    if (!b || !b->isEnabled()) return false;
    b->click();
    return true;
  });
}

bool os_DlgListDoubleClick(HWND d, ULONG id, int row) {
  return OnMain([&]() -> bool {
    auto* l = qobject_cast<QListWidget*>(Item(d, id));
    if (!l || !l->isEnabled() || row < 0 || row >= l->count()) return false;
    QWidget* port = l->viewport();
    QPointF p = l->visualItemRect(l->item(row)).center();
    // As the windowing system delivers a double click: press, release, double click, release.
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease}) {
      // The button state is the one after the event, so a release carries no held button.
      Qt::MouseButtons held = t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
      // The events are posted, not sent, so this call returns before the procedure reacts. Qt owns
      // a posted event and drops it if the list is destroyed first.
      QCoreApplication::postEvent(port, new QMouseEvent(t, p, port->mapToGlobal(p), Qt::LeftButton, held, Qt::NoModifier));
    }
    return true;
  });
}

// ---- message boxes and the entry box -----------------------------------------------------
void os_SetUnattended(bool on) { g_unattended = on; }
bool os_IsUnattended() { return g_unattended; }

namespace {
// Before a box: the main window is restored, shown and made the active one.
void RestoreMain() {
  HWND m = osw_MainFrame();
  if (!osw_Alive(m)) return;
  QWidget* w = m->outer;
  if (w->isMinimized()) w->showNormal();
  if (!w->isVisible()) w->show();
  w->raise();
  w->activateWindow();
}

QString BoxText(const char* text) {
  QString t = osw_QString(text ? text : "");
  // Pairs go first: with the order reversed, "\r\n" would turn into two line breaks. "a\r\nb\rc"
  // becomes three lines.
  t.replace("\r\n", "\n");
  t.replace('\r', '\n');
  return t;
}
} // namespace

void os_FileError(const char* path, int err, HWND owner) {
  const char* format = os_GetText(9408);
  STRING text;
  // The loaded text replaces the built-in format, so it has to take the same arguments in the same
  // order: two strings and a number.
  text.Printf(*format ? format : "Error when accessing file %s\rReason: %s (%d)", path ? path : "",
              OSYS::ErrorText(err).c_str(), err);
  os_LogStdErr("os_FileError: %s: %s (%d)\n", path ? path : "", OSYS::ErrorText(err).c_str(), err);
  os_MessageBox(owner, text, OS_MB_ERROR);
}

// Shows a box and returns the chosen OS_MBID value. The text is logged first in every case, so
// unattended runs keep a trace of it.
int os_MessageBox(HWND owner, const char* text, int kind) {
  static const char* const kinds[] = {"", "error", "warning", "information", "question", "question"};
  os_LogStdErr("MessageBox(%s): %s\n", kinds[kind >= 1 && kind <= 5 ? kind : 0], text ? text : "");
  // The answer when nobody can be asked: Yes to a yes/no question, OK to everything else,
  // including OK/Cancel.
  int yes = kind == OS_MB_YESNO ? OS_MBID_YES : OS_MBID_OK;
  if (g_unattended || !qApp) return yes;
  return OnMain([&]() -> int {
    RestoreMain();
    QMessageBox b(osw_OwnerWidget(owner) ? osw_OwnerWidget(owner) : osw_OwnerWidget(osw_MainFrame()));
    b.setWindowTitle(QStringLiteral("TEV"));
    b.setText(BoxText(text));
    // Kinds that set no buttons rely on Qt, which gives such a box a single OK.
    switch (kind) {
    case OS_MB_ERROR: b.setIcon(QMessageBox::Critical); break;
    case OS_MB_WARNING: b.setIcon(QMessageBox::Warning); break;
    case OS_MB_OKCANCEL:
      b.setIcon(QMessageBox::Question);
      b.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case OS_MB_YESNO:
      b.setIcon(QMessageBox::Question);
      b.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    default: b.setIcon(QMessageBox::Information); break;
    }
    int r = b.exec();
    if (r == QMessageBox::Cancel) return OS_MBID_CANCEL;
    if (r == QMessageBox::No) return OS_MBID_NO;
    if (r == QMessageBox::Yes) return OS_MBID_YES;
    // Left over are Ok and codes that belong to no button. For an OK/Cancel box the latter count
    // as Cancel; a box with one button always reports OK.
    return kind == OS_MB_OKCANCEL && r != QMessageBox::Ok ? OS_MBID_CANCEL : OS_MBID_OK;
  });
}

// The entry box is dialog template 19990: prompt 100, entry field 101, OK 1, Cancel 2.
namespace {
// A long prompt (a host key question with its fingerprint) wraps, and the box grows so that it
// shows whole: wider up to a limit for the longest line, taller for what still wraps.
void FitPrompt(HWND d) {
  auto* l = qobject_cast<QLabel*>(Item(d, 100));
  QWidget* box = d->outer;
  if (!l || !box) return;
  l->setWordWrap(true);
  QFontMetrics fm(l->font());
  int widest = 0; // lines stay whole where the screen allows
  for (const QString& line : l->text().split('\n'))
    widest = std::max(widest, fm.horizontalAdvance(line) + 4);
  QScreen* s = box->screen();
  int limit = s ? s->availableGeometry().width() * 3 / 4 : 800;
  // With a label 300 wide in a box 340 wide, a widest line of 504 and a limit of 1440, dx is 204.
  // A line of 2004 would be held to 1100. The inner max keeps the upper bound at 0 or more when
  // the box already exceeds the limit, as std::clamp requires.
  int dx = std::clamp(widest - l->width(), 0, std::max(0, limit - box->width()));
  l->resize(l->width() + dx, l->height());
  // Measured after the label has its final width, because a wider label wraps into fewer lines.
  int dy = std::max(0, l->heightForWidth(l->width()) - l->height());
  l->resize(l->width(), l->height() + dy);
  for (ULONG id : {101u, 1u, 2u})
    if (QWidget* w = Item(d, id)) {
      // The entry field grows by dx and keeps its left edge, whereas the buttons move right by dx
      // and so keep their distance from the right edge. All three move down by dy.
      if (id == 101) w->resize(w->width() + dx, w->height());
      w->move(w->x() + (id == 101 ? 0 : dx), w->y() + dy);
    }
  // BuildDialog fixed the size of the box, so a plain resize would have no effect.
  box->setFixedSize(box->width() + dx, box->height() + dy);
}
} // namespace

// Tells whether a control is large enough for its content and lies wholly inside its parent.
// Controls without a special case below are judged by Qt's size hint.
bool os_DlgItemShowsAll(HWND d, ULONG id) {
  return OnMain([&]() -> bool {
    QWidget* w = Item(d, id);
    if (!w || !w->parentWidget()) return false;
    QSize need = w->sizeHint();
    if (auto* b = qobject_cast<QPushButton*>(w)) { // the style's minimum width is no part of the text
      QFontMetrics fm(b->font());
      need = QSize(fm.horizontalAdvance(b->text().remove('&')) + 6, fm.height());
    } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QListWidget*>(w) || qobject_cast<QComboBox*>(w)) {
      need = QSize(0, 0); // these scroll what does not fit
    } else if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) {
      // A wrapped label needs room for its longest single word, which is not broken, and for the
      // height its text takes at the present width.
      QFontMetrics fm(l->font());
      int widest = 0;
      for (const QString& word : l->text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        widest = std::max(widest, fm.horizontalAdvance(word));
      need = QSize(widest, l->heightForWidth(l->width()));
    }
    QRect inParent = w->parentWidget()->rect();
    return need.width() <= w->width() && need.height() <= w->height() && inParent.contains(w->geometry());
  });
}

// Asks for one line of text, starting from the present value of text. Returns false and leaves
// text unchanged on Cancel, in unattended mode or if the template cannot be loaded.
bool os_EntryBox(HWND owner, const char* prompt, std::string& text, bool secret) {
  if (g_unattended || !qApp) return false;
  return OnMain([&]() -> bool {
    HWND d = os_LoadDlg(owner, 19990, nullptr, nullptr);
    if (!d) return false;
    os_SetDlgItemText(d, 100, prompt);
    // Must follow the setting of the prompt, since it measures the label's text.
    FitPrompt(d);
    auto* e = qobject_cast<QLineEdit*>(Item(d, 101));
    if (e) {
      e->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
      e->setText(osw_QString(text.c_str()));
      e->setFocus();
    }
    bool ok = os_ProcessDlg(d) == OS_DID_OK;
    // Read before os_DestroyWindow, because Item finds nothing in a destroyed dialog.
    if (ok) text = os_QueryDlgItemText(d, 101).Std();
    os_DestroyWindow(d);
    return ok;
  });
}

bool os_FileDialog(HWND owner, const char* title, const char* dir, const char* pattern, bool save,
                   std::string& path) {
  if (g_unattended || !qApp) return false;
  return OnMain([&]() -> bool {
    QString filter;
    // "*.txt" becomes "*.txt;;*", two choices with all files as the second. A pattern that already
    // matches everything needs no filter.
    if (pattern && *pattern && strcmp(pattern, "*") != 0 && strcmp(pattern, "*.*") != 0)
      filter = osw_QString(pattern) + ";;*";
    QWidget* parent = osw_OwnerWidget(owner) ? osw_OwnerWidget(owner) : osw_OwnerWidget(osw_MainFrame());
    QString t = osw_QString(title ? title : "TEV");
    QString d = QString::fromLocal8Bit(dir ? dir : "");
    QString r = save ? QFileDialog::getSaveFileName(parent, t, d, filter)
                     : QFileDialog::getOpenFileName(parent, t, d, filter);
    // An empty name means the user cancelled; path keeps its old value.
    if (r.isEmpty()) return false;
    QByteArray b = r.toLocal8Bit(); // a file name, in the system's own encoding
    path.assign(b.constData(), (size_t)b.size());
    return true;
  });
}

// paths is emptied first, so a cancelled dialog leaves it empty. Files beyond the first "most" are
// dropped without a message.
bool os_FileDialogMulti(HWND owner, const char* title, const char* dir, size_t most, std::vector<std::string>& paths) {
  paths.clear();
  if (g_unattended || !qApp) return false;
  return OnMain([&]() -> bool {
    QWidget* parent = osw_OwnerWidget(owner) ? osw_OwnerWidget(owner) : osw_OwnerWidget(osw_MainFrame());
    QStringList r = QFileDialog::getOpenFileNames(parent, osw_QString(title ? title : "TEV"),
                                                  QString::fromLocal8Bit(dir ? dir : ""));
    for (const QString& f : r) {
      if (paths.size() >= most) break;
      QByteArray b = f.toLocal8Bit();
      paths.emplace_back(b.constData(), (size_t)b.size());
    }
    return !paths.empty();
  });
}

// Gives the innermost dialog that is being run modally, or null. A dialog that is shown but not
// inside os_ProcessDlg is not found.
HWND os_QueryActiveDialog() {
  HWND r = nullptr;
  osw_OnMain([&] {
    if (!g_running.empty()) r = g_running.back();
  });
  return r;
}

bool os_IsDlgItemSecret(HWND d, ULONG id) {
  return OnMain([&]() -> bool {
    auto* e = qobject_cast<QLineEdit*>(Item(d, id));
    return e && e->echoMode() != QLineEdit::Normal;
  });
}

// ---- notebooks -----------------------------------------------------------------------------
static HWND AddTab(QTabWidget* t, HWND page, const char* title) {
  if (!page) return nullptr;
  QSignalBlocker quiet(t); // adding the first page is no choice of the user
  // Without a title the tab takes the one from the page's template, which BuildDialog stored as
  // window title. addTab also makes the notebook the Qt parent of the page.
  t->addTab(page->outer, title && *title ? osw_QString(title) : page->outer->windowTitle());
  return page;
}

HWND os_DlgTabAddPage(HWND dialog, ULONG tabsId, ULONG templateId, const char* title, OS_WINPROC proc,
                      void* user) {
  return OnMain([&]() -> HWND {
    auto* t = qobject_cast<QTabWidget*>(Item(dialog, tabsId));
    // The notebook is looked up before the page is loaded, so a wrong id neither creates a page
    // nor runs its procedure.
    if (!t) return nullptr;
    return AddTab(t, os_LoadDlgPage(dialog, templateId, proc, user), title);
  });
}

HWND os_DlgTabAddPageText(HWND dialog, ULONG tabsId, const char* templateText, const char* title,
                          OS_WINPROC proc, void* user) {
  return OnMain([&]() -> HWND {
    auto* t = qobject_cast<QTabWidget*>(Item(dialog, tabsId));
    if (!t || !templateText) return nullptr;
    // MakeDialog is called directly, so a page added here keeps its template's number as help
    // topic; os_LoadDlgTemplate would clear it.
    return AddTab(t, MakeDialog(dialog, templateText, "(page text)", proc, user, true), title);
  });
}

void os_SetDlgItemColor(HWND d, ULONG id, ULONG rgb) {
  osw_OnMain([&] {
    // Only wells carry "tevRgb"; the check keeps the style sheet off ordinary push buttons.
    if (auto* b = qobject_cast<QPushButton*>(Item(d, id)); b && b->property("tevRgb").isValid()) SetWellColor(b, rgb);
  });
}

ULONG os_QueryDlgItemColor(HWND d, ULONG id) {
  return OnMain([&]() -> ULONG {
    auto* b = qobject_cast<QPushButton*>(Item(d, id));
    // 0xFFFFFFFF means "not a well" and cannot be mistaken for a colour, because SetWellColor
    // stores 24 bits.
    return b && b->property("tevRgb").isValid() ? b->property("tevRgb").toUInt() : 0xFFFFFFFFu;
  });
}

// An index out of range is ignored. A real change of page reaches the procedure as OS_CN_SELECT,
// as it does when the user picks a tab.
void os_DlgTabSelect(HWND dialog, ULONG tabsId, int index) {
  osw_OnMain([&] {
    if (auto* t = qobject_cast<QTabWidget*>(Item(dialog, tabsId)))
      if (index >= 0 && index < t->count()) t->setCurrentIndex(index);
  });
}

int os_DlgTabSelected(HWND dialog, ULONG tabsId) {
  return OnMain([&]() -> int {
    auto* t = qobject_cast<QTabWidget*>(Item(dialog, tabsId));
    return t ? t->currentIndex() : -1;
  });
}

// Takes no owner, so os_MessageBox places the box over the main window.
void os_ShowFileError(const char* path, int err) {
  STRING t;
  t.Printf(os_GetText(9408), path ? path : "", OSYS::ErrorText(err).c_str(), err);
  os_MessageBox(nullptr, t, OS_MB_ERROR);
}
