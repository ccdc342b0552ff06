// Help: HTML topics shown in a help window with contents, an index and a search.
//
// Pages are <name>.html files: those of the help directory (the program's delivered help, with
// the pages made at build time: menu items, script commands) win over the ones compiled in.
// A topic id opens <id>.html, else the page the directory's "topics.map" names for it
// ("<id> <page>[#anchor]" a line), else a page that says the topic is missing. The index lists
// each page's title and the words of its "keywords" meta line ("word" or "word#anchor"); the
// search finds the pages that hold every word asked for.
#include "platform/os_gui.h"
#include "platform/os_gui_p.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <QPixmap>
#include <QWidget>

#include <algorithm>

#include <map>
#include <vector>

namespace {
struct HELPPAGE {
  QString name;  // file name without ".html"
  QString title;
  QString text;  // plain text, lower case, for the search
  QStringList keywords;
};
} // namespace

struct os_help_ {
  // Empty when no help directory was found; every lookup then uses the compiled-in pages alone.
  std::string dir;
  std::map<ULONG, QString> topics; // id -> "page" or "page#anchor"
  std::vector<HELPPAGE> pages;
  bool scanned = false;
  // Null until the first display or search builds it. It owns the widgets below through Qt's
  // parent chain, so those pointers live exactly as long as it does.
  QWidget* window = nullptr;
  QTextBrowser* view = nullptr;
  QListWidget* contents = nullptr;
  QListWidget* index = nullptr;
  QListWidget* results = nullptr;
  QLineEdit* indexFilter = nullptr;
  QLineEdit* search = nullptr;
  QTabWidget* tabs = nullptr;
};

namespace {
HHELP g_default = nullptr; // the program's help, for F1 in dialogs

// Reads the file afresh on every call, first from the directory, then from the compiled-in set. An
// empty page still counts as found, so callers must test the flag and not the text.
QString ReadPage(HHELP h, const QString& name, bool* found) {
  *found = true;
  if (!h->dir.empty()) {
    QFile f(QString::fromLocal8Bit(h->dir.c_str()) + "/" + name + ".html");
    if (f.open(QIODevice::ReadOnly)) return QString::fromUtf8(f.readAll());
  }
  QFile r(":/tev/help/" + name + ".html");
  if (r.open(QIODevice::ReadOnly)) return QString::fromUtf8(r.readAll());
  *found = false;
  return QString();
}

QString MissingPage(const QString& what) {
  return QStringLiteral("<html><body><h2>Help</h2><p>There is no help text for topic %1.</p>"
                        "<p><a href=\"index.html\">Contents</a></p></body></html>").arg(what);
}

void ReadTopicMap(HHELP h) {
  if (h->dir.empty()) return;
  QFile f(QString::fromLocal8Bit(h->dir.c_str()) + "/topics.map");
  if (!f.open(QIODevice::ReadOnly)) return;
  // simplified() also drops a trailing carriage return. "120 intro.html#start" becomes topics[120]
  // = "intro.html#start". Lines with fewer than two words or a first word that is no number are
  // skipped, and a repeated id keeps its last line.
  for (const QByteArray& line : f.readAll().split('\n')) {
    QList<QByteArray> w = line.simplified().split(' ');
    bool ok = false;
    ULONG id = w.size() >= 2 ? w[0].toULong(&ok) : 0;
    if (ok) h->topics[id] = QString::fromUtf8(w[1]);
  }
}

// Every page once: its title, keywords and text (the window's index and search use them).
void ScanPages(HHELP h) {
  if (h->scanned) return;
  // Set before the work and not reset, so a page file added later can still be shown but does not
  // enter the index or the search.
  h->scanned = true;
  QStringList names;
  if (!h->dir.empty())
    for (const QString& f : QDir(QString::fromLocal8Bit(h->dir.c_str())).entryList({"*.html"}, QDir::Files))
      names << f.chopped(5);
  // A compiled-in page is added only if the directory has none of that name. This matches the
  // order in ReadPage; without the test such a page would be listed twice with the same directory
  // text.
  for (const QString& f : QDir(":/tev/help").entryList({"*.html"}, QDir::Files))
    if (!names.contains(f.chopped(5))) names << f.chopped(5);
  static const QRegularExpression title("<title>(.*?)</title>", QRegularExpression::CaseInsensitiveOption |
                                        QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression keys("<meta\\s+name=\"keywords\"\\s+content=\"([^\"]*)\"",
                                       QRegularExpression::CaseInsensitiveOption);
  for (const QString& n : names) {
    bool found;
    QString html = ReadPage(h, n, &found);
    HELPPAGE p;
    p.name = n;
    QRegularExpressionMatch t = title.match(html);
    // A page without a title element is listed under its file name.
    p.title = t.hasMatch() ? t.captured(1).trimmed() : n;
    QRegularExpressionMatch k = keys.match(html);
    if (k.hasMatch())
      for (const QString& w : k.captured(1).split(',', Qt::SkipEmptyParts)) p.keywords << w.trimmed();
    // Going through a document strips the markup, so a search does not hit tag names or
    // attributes. Lower case is needed because RunSearch lowers the words it looks for.
    QTextDocument doc;
    doc.setHtml(html);
    p.text = doc.toPlainText().toLower();
    h->pages.push_back(p);
  }
}

// Shows "page" or "page#anchor".
void ShowPage(HHELP h, const QString& target) {
  // "keys.html#f1" gives page "keys" and anchor "f1"; a target with nothing before the "#" leads
  // to the index page.
  QString page = target.section('#', 0, 0), anchor = target.section('#', 1);
  if (page.endsWith(".html")) page.chop(5);
  if (page.isEmpty()) page = "index";
  bool found;
  QString html = ReadPage(h, page, &found);
  if (!found) {
    os_LogStdErr("os: help page %s missing\n", page.toUtf8().constData());
    html = MissingPage(page);
  }
  h->view->setHtml(html);
  // Must follow setHtml, since the anchor is looked up in the document that is now in the view.
  if (!anchor.isEmpty()) h->view->scrollToAnchor(anchor);
}

// Rebuilds the whole list from h->pages at each change of the filter text. The filter matches
// anywhere in an entry and ignores case, so "ope" keeps both "Open" and "Properties".
void FillIndex(HHELP h) {
  QString f = h->indexFilter->text().trimmed().toLower();
  h->index->clear();
  std::vector<std::pair<QString, QString>> entries; // text, target
  for (const HELPPAGE& p : h->pages) {
    entries.push_back({p.title, p.name});
    // a keyword "word#anchor" leads to that place of its page
    for (const QString& k : p.keywords)
      entries.push_back({k.section('#', 0, 0), k.contains('#') ? p.name + "#" + k.section('#', 1) : p.name});
  }
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) {
    return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
  });
  for (auto& e : entries) {
    if (!f.isEmpty() && !e.first.toLower().contains(f)) continue;
    auto* it = new QListWidgetItem(e.first, h->index);
    it->setData(Qt::UserRole, e.second);
  }
}

// Each word may match in the text or in the title, also as part of a longer word: "print file"
// finds a page with "Printing" in its title and "files" in its body.
void RunSearch(HHELP h) {
  h->results->clear();
  QStringList words = h->search->text().toLower().split(' ', Qt::SkipEmptyParts);
  if (words.isEmpty()) return;
  for (const HELPPAGE& p : h->pages) {
    bool all = true;
    for (const QString& w : words) all = all && (p.text.contains(w) || p.title.toLower().contains(w));
    if (!all) continue;
    auto* it = new QListWidgetItem(p.title, h->results);
    it->setData(Qt::UserRole, p.name);
  }
  // This row carries no target in Qt::UserRole, which is how the click handler and os_HelpSearch
  // tell it from a real hit.
  if (!h->results->count()) new QListWidgetItem(QStringLiteral("(nothing found)"), h->results);
}

void MakeWindow(HHELP h) {
  // Has to come before FillIndex below, which lists what the scan collected.
  ScanPages(h);
  auto* w = new QWidget;
  w->setWindowTitle(QStringLiteral("TEV Help"));
  w->resize(820, 560);
  auto* split = new QSplitter(w);
  auto* lay = new QHBoxLayout(w);
  lay->setContentsMargins(4, 4, 4, 4);
  lay->addWidget(split);
  h->tabs = new QTabWidget(split);
  // Contents: the links of the contents page, in its order.
  h->contents = new QListWidget;
  bool found;
  QString index = ReadPage(h, "index", &found);
  // Matches only anchors whose single attribute is href and whose text stays on one line, as the
  // dot does not cross line ends here.
  static const QRegularExpression link("<a\\s+href=\"([^\"]+)\"\\s*>(.*?)</a>",
                                       QRegularExpression::CaseInsensitiveOption);
  for (auto m = link.globalMatch(index); m.hasNext();) {
    QRegularExpressionMatch x = m.next();
    auto* it = new QListWidgetItem(x.captured(2), h->contents);
    it->setData(Qt::UserRole, x.captured(1));
  }
  h->tabs->addTab(h->contents, QStringLiteral("Contents"));
  auto* idx = new QWidget;
  auto* il = new QVBoxLayout(idx);
  h->indexFilter = new QLineEdit;
  h->indexFilter->setPlaceholderText(QStringLiteral("Type a word"));
  h->index = new QListWidget;
  il->addWidget(h->indexFilter);
  il->addWidget(h->index);
  h->tabs->addTab(idx, QStringLiteral("Index"));
  auto* srch = new QWidget;
  auto* sl = new QVBoxLayout(srch);
  h->search = new QLineEdit;
  h->search->setPlaceholderText(QStringLiteral("Words to find, then Enter"));
  h->results = new QListWidget;
  sl->addWidget(h->search);
  sl->addWidget(h->results);
  h->tabs->addTab(srch, QStringLiteral("Search"));
  h->view = new QTextBrowser(split);
  // Keeps the browser from loading links itself; anchorClicked still fires, and its handler below
  // finds the page through ShowPage.
  h->view->setOpenLinks(false);
  split->setStretchFactor(1, 3);
  split->setSizes({230, 590});
  FillIndex(h);
  // Shared by the three lists: the target stored with a row goes to ShowPage as it stands, with or
  // without ".html" and anchor.
  auto open = [h](QListWidgetItem* it) {
    if (it && it->data(Qt::UserRole).isValid()) ShowPage(h, it->data(Qt::UserRole).toString());
  };
  for (QListWidget* l : {h->contents, h->index, h->results}) {
    QObject::connect(l, &QListWidget::itemClicked, open);
    QObject::connect(l, &QListWidget::itemActivated, open);
  }
  QObject::connect(h->indexFilter, &QLineEdit::textChanged, [h] { FillIndex(h); });
  QObject::connect(h->search, &QLineEdit::returnPressed, [h] { RunSearch(h); });
  QObject::connect(h->view, &QTextBrowser::anchorClicked, [h](const QUrl& u) {
    // Only the last part of the path counts: "sub/keys.html#f1" becomes "keys.html#f1". A link of
    // just "#f1" has an empty path and scrolls within the page now shown.
    QString target = u.path().section('/', -1);
    if (u.hasFragment()) target += "#" + u.fragment();
    if (target.startsWith('#')) h->view->scrollToAnchor(target.mid(1));
    else ShowPage(h, target);
  });
  h->window = w;
}
} // namespace

// Accepts the help directory itself or a file name inside it: for "help/tev.hlp" the directory
// "help" is used if it exists. The directory must be settled before ReadTopicMap looks for its
// map.
HHELP os_HelpInit(const char* helpFile, const void*) {
  HHELP h = new os_help_;
  if (helpFile && *helpFile) {
    FILENAME f(helpFile);
    if (OSYS::DirExists(helpFile)) h->dir = helpFile;
    else if (f.Directory().Length() && OSYS::DirExists(f.Directory())) h->dir = f.Directory().c_str();
  }
  ReadTopicMap(h);
  // The latest help loaded becomes the default.
  g_default = h;
  return h;
}

void os_HelpDisplay(HHELP h, ULONG id) {
  if (!h || !qApp) return;
  osw_OnMain([h, id] {
    // Built once and kept: closing the window merely hides it, so a later call shows the same one
    // again.
    if (!h->window) MakeWindow(h);
    QString name = id == 0 ? QStringLiteral("index") : QString::number(id);
    bool found;
    // Only a test for existence, the text is dropped. A page named after the id wins over the
    // topic map.
    ReadPage(h, name, &found);
    auto m = h->topics.find(id);
    if (found) ShowPage(h, name);
    else if (m != h->topics.end()) ShowPage(h, m->second);
    else {
      os_LogStdErr("os: help topic %u missing\n", (unsigned)id);
      h->view->setHtml(MissingPage(QString::number(id)));
    }
    h->window->show();
    h->window->raise();
    h->window->activateWindow();
  });
}

void os_HelpDisplayDefault(ULONG id) {
  if (g_default) os_HelpDisplay(g_default, id);
  else os_LogStdErr("os: help topic %u asked, no help loaded\n", (unsigned)id);
}

// Follows the lookup order of os_HelpDisplay without opening a window. A mapped id counts only if
// its page can be read; the anchor is not checked.
bool os_HelpHasTopic(HHELP h, ULONG id) {
  if (!h) return false;
  bool found;
  ReadPage(h, id == 0 ? QStringLiteral("index") : QString::number(id), &found);
  if (found) return true;
  auto m = h->topics.find(id);
  if (m == h->topics.end()) return false;
  QString page = m->second.section('#', 0, 0);
  if (page.endsWith(".html")) page.chop(5);
  ReadPage(h, page, &found);
  return found;
}

// Test access: the text the help window shows ("" when none is open).
STRING os_HelpQueryText(HHELP h) {
  STRING r;
  if (h && h->view) osw_OnMain([&] { r = osw_Utf8(h->view->toPlainText()); });
  return r;
}

bool os_HelpSavePng(HHELP h, const char* path) {
  bool ok = false;
  // grab() renders the widget itself, so windows lying over it do not appear in the picture.
  if (h) osw_OnMain([&] { ok = h->window && h->window->grab().save(QString::fromLocal8Bit(path), "PNG"); });
  return ok;
}

void os_HelpSearch(HHELP h, const char* words, std::vector<std::string>& titles) {
  titles.clear();
  if (!h) return;
  osw_OnMain([&] {
    // Builds the window if needed, because the search works on its widgets, but does not show it.
    if (!h->window) MakeWindow(h);
    h->search->setText(QString::fromUtf8(words));
    // Called directly since setText does not emit returnPressed.
    RunSearch(h);
    for (int i = 0; i < h->results->count(); i++)
      if (h->results->item(i)->data(Qt::UserRole).isValid()) titles.push_back(osw_Utf8(h->results->item(i)->text()).c_str());
  });
}

void os_HelpTerm(HHELP h) {
  if (!h) return;
  if (g_default == h) g_default = nullptr;
  // Waits for the main thread, so the widgets, whose handlers hold h, are gone before the record
  // is freed. Deleting a window that was never built does nothing.
  osw_OnMain([h] { delete h->window; });
  delete h;
}
