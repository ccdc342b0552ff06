// Makes the help pages that come from the program's own tables: "menus" (every item of the
// menu bar, from resources/menus.txt and the sentences of resources/help/menu-items.txt) and
// "commands" (every row of the command table, with resources/help/commands.txt), and the topic
// map that leads a menu command's id to its place. A missing sentence is reported and the item
// listed without one; the help tests insist on every sentence.
//   tevhelpgen <resources dir> <out dir>
#include "script/cmd.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Goes through the source once, so the ampersand of an entity it adds is not escaped again. The
// double quote is covered because menu texts also land in the keywords attribute.
std::string Html(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '<') r += "&lt;";
    else if (c == '>') r += "&gt;";
    else if (c == '&') r += "&amp;";
    else if (c == '"') r += "&quot;";
    else r += c;
  }
  return r;
}

// Keeps the order of the file. One that cannot be opened gives an empty list, so every item listed
// later is reported as lacking its sentence.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> v;
  for (std::string l; std::getline(f, l);) {
    // The carriage return goes first, so that a blank line with a CRLF ending counts as empty
    // below.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.empty() || l[0] == '#') continue;
    v.push_back(l);
  }
  return v;
}

// A menu text without its mnemonic and with the shortcut apart.
void MenuText(const std::string& quoted, std::string* text, std::string* key) {
  std::string t;
  for (char c : quoted) if (c != '&') t += c;
  // The file spells the tab as two characters, a backslash and a t, hence the + 2: "&Open\tCtrl+O"
  // gives Open and Ctrl+O.
  size_t tab = t.find("\\t");
  *key = tab == std::string::npos ? "" : t.substr(tab + 2);
  *text = tab == std::string::npos ? t : t.substr(0, tab);
}

// Counted by both WriteMenus and WriteCommands; main prints the sum after they have run.
int missing = 0;

// Goes through menus.txt once, with where and depth as its state. Each item goes to the page body,
// the keywords and the topic map in the same step, so the anchor, m and the id, agrees in all
// three.
void WriteMenus(const std::string& res, const std::string& out, std::ofstream& map) {
  std::map<unsigned long, std::string> sentence;
  for (const std::string& l : Lines(res + "/help/menu-items.txt")) {
    size_t sp = l.find(' ');
    // Split at the first space: "101 Opens a file." files the sentence under 101. The line must
    // begin with a number, as std::stoul throws otherwise.
    if (sp != std::string::npos) sentence[std::stoul(l.substr(0, sp))] = l.substr(sp + 1);
  }
  std::ifstream f(res + "/menus.txt");
  std::ostringstream body, keys;
  int where = 0; // 1 in the menu bar, 2 in the pop-up menu (which lists only what the bar lacks)
  // Submenus open at this point. At 0 a submenu starts a heading with its own list, and an end
  // closes the whole menu block.
  int depth = 0;
  bool popupOpen = false;
  // Ids already listed. The pop-up part leaves these out, which needs the menu bar to come first
  // in menus.txt.
  std::map<unsigned long, bool> seen;
  for (std::string l; std::getline(f, l);) {
    size_t b = l.find_first_not_of(' ');
    if (b == std::string::npos || l[b] == '#') continue;
    std::string w = l.substr(b);
    if (w.rfind("menubar", 0) == 0) { where = 1; continue; }
    if (w.rfind("popup", 0) == 0) { where = 2; depth = 0; continue; }
    if (!where) continue;
    if (w == "end") {
      if (depth == 0) { where = 0; continue; }
      depth--;
      // Only a top-level submenu opened a list; a deeper one is a row within it, so its end writes
      // nothing.
      if (depth == 0 && where == 1) body << "</dl>\n";
      continue;
    }
    if (where == 2) {
      // Counted only so that its end is not taken for the end of the pop-up menu; it gets no row.
      if (w.rfind("submenu", 0) == 0) depth++;
      if (w.rfind("item ", 0) != 0 || seen[std::stoul(w.substr(5))]) continue;
      // The heading waits for the first item to list, so a pop-up menu with nothing new leaves no
      // empty section.
      if (!popupOpen) body << "<h3>Pop-up menu</h3>\n<dl>\n";
      popupOpen = true;
    }
    size_t q = w.find('"'), q2 = w.rfind('"');
    std::string text, key;
    if (q != std::string::npos && q2 > q) MenuText(w.substr(q + 1, q2 - q - 1), &text, &key);
    if (w.rfind("submenu", 0) == 0) {
      if (depth == 0) body << "<h3>" << Html(text) << "</h3>\n<dl>\n";
      else body << "<dt><b>" << Html(text) << "</b></dt><dd>the items below</dd>\n";
      depth++;
    } else if (w.rfind("item ", 0) == 0) {
      unsigned long id = std::stoul(w.substr(5));
      seen[id] = true;
      body << "<dt><a name=\"m" << id << "\"></a><b>" << Html(text) << "</b>";
      if (!key.empty()) body << " (" << Html(key) << ")";
      body << "</dt><dd>";
      auto s = sentence.find(id);
      if (s != sentence.end()) body << Html(s->second);
      else {
        fprintf(stderr, "tevhelpgen: menu item %lu (%s) has no sentence\n", id, text.c_str());
        missing++;
      }
      body << "</dd>\n";
      // tellp is 0 before the first entry, so no comma leads the list; an entry reads like
      // Open#m101.
      keys << (keys.tellp() > 0 ? ", " : "") << Html(text) << "#m" << id;
      map << id << " menus.html#m" << id << "\n";
    }
  }
  if (popupOpen) body << "</dl>\n";
  std::ofstream o(out + "/menus.html");
  o << "<html><head><title>Menu commands</title><meta name=\"keywords\" content=\"menu, " << keys.str()
    << "\"></head><body>\n<h2>Menu commands</h2>\n<p>Every command of the menu bar; the pop-up menu of the "
       "terminal (right mouse button) holds the same commands.</p>\n"
    << body.str() << "<p><a href=\"index.html\">Contents</a></p>\n</body></html>\n";
}

// Walks cmd_Table and not the text file, so a command without a sentence still gets its row and
// its keyword. The flag picks the list: set for the current commands, clear for the older script
// language.
void WriteCommands(const std::string& res, const std::string& out) {
  struct TEXT { std::string args, sentence; };
  std::map<std::string, TEXT> text;
  for (const std::string& l : Lines(res + "/help/commands.txt")) {
    size_t a = l.find('|'), b = a == std::string::npos ? a : l.find('|', a + 1);
    if (b == std::string::npos) continue;
    // Only the first two bars split the line into name, arguments and sentence, so a sentence may
    // hold further bars.
    text[l.substr(0, a)] = {l.substr(a + 1, b - a - 1), l.substr(b + 1)};
  }
  std::ostringstream cur, old, keys;
  for (const SCRIPTCMD* c = cmd_Table; c->name; c++) {
    std::ostringstream& o = c->flag ? cur : old;
    auto t = text.find(c->name);
    o << "<dt><a name=\"c-" << c->name << "\"></a><b>" << c->name << "</b>";
    // A lone dash in the arguments field stands for none and is not shown.
    if (t != text.end() && t->second.args != "-") o << " <i>" << Html(t->second.args) << "</i>";
    o << "</dt><dd>";
    if (t != text.end()) o << Html(t->second.sentence);
    else {
      fprintf(stderr, "tevhelpgen: command %s has no sentence\n", c->name);
      missing++;
    }
    // The plural goes by both bounds: 1 and 1 give "1 argument", while 0 and 1 give a range with
    // "arguments".
    o << " <small>(" << c->min << (c->max != c->min ? "&ndash;" + std::to_string(c->max) : "")
      << " argument" << (c->max == 1 && c->min == 1 ? "" : "s") << ")</small></dd>\n";
    keys << (keys.tellp() > 0 ? ", " : "") << c->name << "#c-" << c->name;
  }
  std::ofstream o(out + "/commands.html");
  o << "<html><head><title>Script commands</title><meta name=\"keywords\" content=\"script, rexx, command, "
    << keys.str() << "\"></head><body>\n<h2>Script commands</h2>\n"
       "<p>REXX scripts call these as functions (<code>TevSend('ls^M')</code>) or address them to the "
       "environment TEV as commands (<code>'send \"ls^M\"'</code>); the \"Tev\" before a name may be left out. "
       "Remote-control clients send the same commands. Results are texts; the fixed ones are ##OK##, "
       "##ERROR##, ##CANCEL##, ##YES##, ##NO##, ##TIMEOUT##, ##UNKNOWN##, ##NULL## and ##EOF##.</p>\n"
       "<h3>Commands</h3>\n<dl>\n" << cur.str() << "</dl>\n<h3>Commands of the older script language</h3>\n<dl>\n"
    << old.str() << "</dl>\n<p><a href=\"index.html\">Contents</a></p>\n</body></html>\n";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: tevhelpgen <resources dir> <out dir>\n");
    return 2;
  }
  std::string res = argv[1], out = argv[2];
  // Opened before any page is made, so an output directory that does not exist or cannot be
  // written stops the run here; ofstream creates no directories.
  std::ofstream map(out + "/topics.map");
  if (!map) {
    fprintf(stderr, "tevhelpgen: cannot write %s/topics.map\n", out.c_str());
    return 1;
  }
  map << "# topic id, page[#anchor]: made by tevhelpgen\n";
  WriteMenus(res, out, map);
  WriteCommands(res, out);
  // Missing sentences are only reported; the exit status stays 0 and the pages are complete but
  // for them.
  if (missing) fprintf(stderr, "tevhelpgen: %d items without a sentence\n", missing);
  return 0;
}
