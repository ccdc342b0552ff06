// The three readers of other programs' host lists and the entry block writer.
#include "hdx_formats.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fnmatch.h>
#include <map>
#include <set>
#include <strings.h>

namespace {
// Turns OpenSSH configurations, PuTTY sessions and CSV tables into HDXENTRY records, and writes
// such records as [ENTRY] blocks. The OpenSSH reader works in two passes: ParseSsh and Include
// gather blocks and host names, then hdx_ReadSshConfig resolves each name against all the blocks.
// The PuTTY reader adds at most one entry per call to the caller's result, while the CSV reader
// maps columns by the header record. Input that cannot be used mostly becomes a note and reading
// goes on. Other files are reached only through the read and glob callbacks of HDXCONTEXT.
std::string Lower(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  // For blank text both searches give npos, so the empty case is settled before b is used.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Splits text into lines (LF or CRLF); the last line needs no line end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find('\n', at);
    // The last line may lack its line end. Moving past e then ends the loop, so "a\n" gives one
    // line and no empty one after it.
    if (e == std::string::npos) e = text.size();
    std::string l = text.substr(at, e - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
    at = e + 1;
  }
  return out;
}

bool AllDigits(const std::string& s) {
  // The limit of six digits keeps a later atoi within int; longer digit strings count as not a
  // number.
  return !s.empty() && s.size() <= 6 && std::all_of(s.begin(), s.end(), [](char c) { return isdigit((unsigned char)c); });
}

// "host" plus ":port" unless the port is the protocol's own.
std::string Address(const std::string& host, int port, int defaultPort) {
  // A port of 0 stands for none given. With default 22, "web" and 22 give "web", and 2222 gives
  // "web:2222".
  if (port <= 0 || port == defaultPort) return host;
  return host + ":" + std::to_string(port);
}

std::string Shown(const std::string& s) {
  std::string out;
  // For text quoted in notes: control characters become "?", and anything past 60 bytes is
  // replaced by dots.
  for (unsigned char c : s.substr(0, 60)) out += c < 32 || c == 127 ? '?' : (char)c;
  return out + (s.size() > 60 ? "..." : "");
}
} // namespace

int hdx_DeviceId(const std::string& name) {
  std::string n = Lower(Trim(name));
  if (AllDigits(n)) {
    int id = atoi(n.c_str());
    // Numbers 0 to 23 are taken as device ids as they are, so "3" gives 3 and "24" gives -2, the
    // mark for an unknown device.
    return id < 24 ? id : -2;
  }
  static const std::map<std::string, int> kNames = {
      {"serial/modem", 1}, {"serial", 1}, {"modem", 1}, {"telnet", 3}, {"named pipe", 4}, {"pipe", 4},
      {"file", 5}, {"rlogin", 8}, {"secure shell", 9}, {"ssh", 9}, {"local shell", 11}, {"shell", 11}};
  auto it = kNames.find(n);
  if (it != kNames.end()) return it->second;
  // -1 leaves the choice to the session's device, which is also what an empty CSV field means.
  if (n.empty() || n == "<default>") return -1;
  return -2;
}

std::string hdx_PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // Decodes only a "%" with two hex digits after it: "My%20Host" becomes "My Host", while "50%"
    // stays as it is.
    if (s[i] == '%' && i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
      out += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// ---- OpenSSH client configuration ---------------------------------------------------------
namespace {
struct SSHBLOCK {
  std::vector<std::string> patterns; // empty: the options before the first Host (every host)
  bool match = false;                // a Match block: not evaluated
  std::vector<std::pair<std::string, std::string>> options; // keyword (lower case), value
};

struct SSHPARSE {
  const HDXCONTEXT* cx;
  HDXRESULT* r;
  // Never empty while parsing: hdx_ReadSshConfig puts in a first block, so blocks.back() is always
  // there to take options.
  std::vector<SSHBLOCK> blocks;
  std::vector<std::string> aliases;  // concrete host names, in order
  // Paths already read, the starting file among them; this also ends a circle of Includes.
  std::set<std::string> seenFiles;
  bool matchNoted = false;
  int understood = 0;                // lines that read as "keyword value"
};

// The words of a line after its keyword: blanks separate, double quotes group.
std::vector<std::string> Words(const std::string& s, bool* bad) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isspace((unsigned char)s[i])) i++;
    if (i >= s.size()) break;
    std::string w;
    if (s[i] == '"') {
      size_t e = s.find('"', i + 1);
      if (e == std::string::npos) {
        *bad = true;
        // The rest of the line becomes the word, and the caller rejects the line because of the
        // flag. Words never clears the flag itself.
        e = s.size();
      }
      w = s.substr(i + 1, e - i - 1);
      // A closing quote ends the word even with no blank after it, so "a b"c gives the two words a
      // b and c.
      i = e + 1;
    } else {
      while (i < s.size() && !isspace((unsigned char)s[i])) w += s[i++];
    }
    out.push_back(w);
  }
  return out;
}

// "!" counts too, so that a negated pattern is never taken for a host name to import.
bool Wild(const std::string& p) { return p.find_first_of("*?!") != std::string::npos; }

// A negated pattern that fits rules the block out wherever it stands in the list, and negated
// patterns alone never match. With "web* !web2", web1 matches and web2 does not.
bool BlockMatches(const SSHBLOCK& b, const std::string& host) {
  if (b.match) return false;
  if (b.patterns.empty()) return true;
  bool yes = false;
  for (const std::string& p : b.patterns) {
    bool neg = !p.empty() && p[0] == '!';
    std::string pat = neg ? p.substr(1) : p;
    if (fnmatch(pat.c_str(), host.c_str(), FNM_CASEFOLD) == 0) {
      if (neg) return false;
      yes = true;
    }
  }
  return yes;
}

// Declared ahead because Include and ParseSsh call each other.
void ParseSsh(SSHPARSE& P, const std::string& text, const std::string& path, int depth);

void Include(SSHPARSE& P, const std::vector<std::string>& args, const std::string& path, int line, int depth) {
  const HDXCONTEXT& cx = *P.cx;
  char where[64];
  snprintf(where, sizeof where, " (line %d)", line);
  // The starting file has depth 0, so a file at depth 16 can still be read but its own Include
  // lines are left out.
  if (depth >= 16) {
    P.r->notes.push_back(path + where + ": Include nested too deeply; left out");
    return;
  }
  for (std::string a : args) {
    // "~/" becomes the home directory, and other relative names are taken from sshDir, not from
    // the directory of the including file.
    if (a.compare(0, 2, "~/") == 0) a = cx.home + a.substr(1);
    else if (!a.empty() && a[0] != '/') a = cx.sshDir + "/" + a;
    std::vector<std::string> files = cx.glob ? cx.glob(a) : std::vector<std::string>();
    // A plain name that glob did not find is tried all the same, so that the failed read leaves a
    // note. A wildcard without matches passes silently.
    if (files.empty() && !Wild(a)) files.push_back(a);
    for (const std::string& f : files) {
      if (!P.seenFiles.insert(f).second) {
        P.r->notes.push_back(f + " is included more than once; read once");
        continue;
      }
      std::string t, err;
      if (!cx.read || !cx.read(f, &t, &err)) {
        P.r->notes.push_back(path + where + ": the included file " + f + " cannot be read" +
                             (err.empty() ? "" : " (" + err + ")"));
        continue;
      }
      // The included file's Host lines start blocks of their own; after it the including
      // block goes on.
      SSHBLOCK outer = P.blocks.back();
      // The options so far stay in the earlier block; the copy carries on only its patterns and
      // match flag. For "Host a", User, Include, Port, the User and the Port end up in two blocks
      // for a, with the included blocks between them in file order. It has to be a copy, since
      // ParseSsh adds to P.blocks and may move its elements.
      outer.options.clear();
      ParseSsh(P, t, f, depth + 1);
      P.blocks.push_back(outer);
    }
  }
}

void ParseSsh(SSHPARSE& P, const std::string& text, const std::string& path, int depth) {
  int lineNo = 0;
  for (const std::string& raw : Lines(text)) {
    lineNo++;
    std::string l = Trim(raw);
    if (l.empty() || l[0] == '#') continue;
    size_t k = 0;
    while (k < l.size() && !isspace((unsigned char)l[k]) && l[k] != '=') k++;
    std::string key = Lower(l.substr(0, k));
    std::string rest = l.substr(k);
    size_t v = rest.find_first_not_of(" \t");
    // Takes "Port 22", "Port=22" and "Port = 22" alike: in the last, rest is " = 22" and becomes "
    // 22". One "=" is removed, so a second one belongs to the value.
    if (v != std::string::npos && rest[v] == '=') rest = rest.substr(v + 1);
    bool bad = false;
    std::vector<std::string> args = Words(rest, &bad);
    bool keyOk = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return isalnum((unsigned char)c); });
    if (!keyOk || args.empty() || bad) {
      char t[64];
      snprintf(t, sizeof t, " (line %d)", lineNo);
      P.r->notes.push_back(path + t + ": \"" + Shown(l) + "\" is not a configuration line; left out");
      continue;
    }
    // Counts keywords that are ignored further down as well, since it only serves to tell a
    // configuration from some other kind of text.
    P.understood++;
    if (key == "host") {
      SSHBLOCK b;
      b.patterns = args;
      // Options on the following lines go to this block through blocks.back().
      P.blocks.push_back(b);
      // A name listed in several Host lines is kept once, at its first place; its entry still
      // collects options from each block that matches.
      for (const std::string& a : args)
        if (!Wild(a) && std::find(P.aliases.begin(), P.aliases.end(), a) == P.aliases.end()) P.aliases.push_back(a);
    } else if (key == "match") {
      SSHBLOCK b;
      b.match = true;
      P.blocks.push_back(b);
      // One note for the whole import is enough. The block is still added, so that its options do
      // not fall into the block before it.
      if (!P.matchNoted) P.r->notes.push_back(path + ": Match blocks are not evaluated; their settings are left out");
      P.matchNoted = true;
    } else if (key == "include") {
      Include(P, args, path, lineNo, depth);
    } else if (key == "hostname" || key == "port" || key == "user" || key == "identityfile" || key == "proxyjump" ||
               key == "proxycommand") {
      // Only the first word is kept. That is enough for ProxyCommand, whose value is merely
      // compared with "none".
      P.blocks.back().options.emplace_back(key, args[0]);
    }
  }
}

// %-tokens of HostName, User and IdentityFile.
std::string Tokens(const std::string& s, const std::string& alias, const std::string& host, const std::string& ruser,
                   const HDXCONTEXT& cx, std::vector<std::string>* notes) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // A "%" at the very end has no token letter and is copied as it is.
    if (s[i] != '%' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    // Steps onto the token letter, so that it is not copied again in the next round; "%%" gives a
    // single "%".
    char t = s[++i];
    switch (t) {
    case '%': out += '%'; break;
    case 'h': out += host; break;
    case 'n': out += alias; break;
    case 'd': out += cx.home; break;
    case 'u': out += cx.user; break;
    case 'r': out += ruser; break;
    default:
      notes->push_back(alias + ": the token %" + std::string(1, t) + " is not known; left as it is");
      out += '%';
      out += t;
    }
  }
  return out;
}
} // namespace

HDXRESULT hdx_ReadSshConfig(const std::string& text, const std::string& path, const HDXCONTEXT& cx) {
  HDXRESULT r;
  SSHPARSE P{&cx, &r, {}, {}, {}, false, 0};
  // This block has no patterns and so matches every host; it takes the options that stand before
  // the first Host line.
  P.blocks.emplace_back();
  P.seenFiles.insert(path);
  ParseSsh(P, text, path, 0);
  for (const std::string& alias : P.aliases) {
    std::map<std::string, std::string> v; // the first value obtained wins, as ssh has it
    // Blocks are visited in file order and emplace leaves an existing key alone. With Port 2200
    // under "Host web" and Port 22 under a later "Host *", web gets 2200.
    for (const SSHBLOCK& b : P.blocks)
      if (BlockMatches(b, alias))
        for (const auto& o : b.options) v.emplace(o.first, o.second);
    HDXENTRY e;
    e.name = alias;
    e.deviceid = 9;
    // The order matters: the resolved host feeds %h in User and IdentityFile, and the user name
    // feeds %r in IdentityFile. Within HostName itself %h is the alias, so "%h.lan" for web gives
    // "web.lan".
    std::string host = v.count("hostname") ? Tokens(v["hostname"], alias, alias, "", cx, &r.notes) : alias;
    e.username = v.count("user") ? Tokens(v["user"], alias, host, "", cx, &r.notes) : "";
    int port = 22;
    if (v.count("port")) {
      const std::string& p = v["port"];
      // Text that is not a number becomes 0 and fails the range test with the values above 65535.
      int n = AllDigits(p) ? atoi(p.c_str()) : 0;
      if (n < 1 || n > 65535) r.notes.push_back(alias + ": the port \"" + Shown(p) + "\" is not a port; 22 is used");
      else port = n;
    }
    // Set before the proxy check, whose notes quote it.
    e.number = Address(host, port, 22);
    // A host reached through another cannot be reached so here: said, not passed over.
    for (const char* k : {"proxyjump", "proxycommand"})
      if (v.count(k) && strcasecmp(v[k].c_str(), "none") != 0)
        r.notes.push_back(alias + ": " + (k[5] == 'j' ? "ProxyJump" : "ProxyCommand") +
                          " is not used; the entry connects to " + e.number + " directly");
    if (v.count("identityfile") && strcasecmp(v["identityfile"].c_str(), "none") != 0) {
      std::string k = v["identityfile"];
      if (k.compare(0, 2, "~/") == 0) k = cx.home + k.substr(1);
      e.authfile = Tokens(k, alias, host, e.username, cx, &r.notes);
    }
    r.entries.push_back(e);
  }
  // Blank text is an empty list, not a bad format. The flag needs other text in which no line was
  // read as keyword and value.
  if (r.entries.empty() && P.understood == 0 && !Trim(text).empty()) r.badFormat = true;
  return r;
}

// ---- PuTTY saved sessions -----------------------------------------------------------------
void hdx_ReadPuttySession(const std::string& fileName, const std::string& text, const HDXCONTEXT& cx,
                          HDXRESULT* r) {
  std::map<std::string, std::string> v;
  int pairs = 0;
  for (const std::string& l : Lines(text)) {
    size_t eq = l.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    // Splits at the first "=", so a value may contain more of them. A repeated key takes its last
    // value, unlike in the OpenSSH reader.
    v[l.substr(0, eq)] = l.substr(eq + 1);
    pairs++;
  }
  // The session's name exists only as the percent-encoded file name.
  std::string name = hdx_PercentDecode(fileName);
  if (!pairs) {
    r->notes.push_back(Shown(name) + " is not a PuTTY session; left out");
    return;
  }
  // Indexing the map with a missing key yields an empty string, so absent settings need no test of
  // their own.
  std::string host = Trim(v["HostName"]), proto = Lower(Trim(v["Protocol"]));
  // A serial session is the one kind that may lack a host. PuTTY's "Default Settings" has none as
  // a rule and is passed over without a note.
  if (host.empty() && proto != "serial") {
    if (name != "Default Settings") r->notes.push_back(Shown(name) + " names no host; left out");
    return;
  }
  HDXENTRY e;
  e.name = name;
  e.username = Trim(v["UserName"]);
  // A missing or unreadable port becomes 0, which Address treats as the protocol's own port.
  int port = AllDigits(Trim(v["PortNumber"])) ? atoi(Trim(v["PortNumber"]).c_str()) : 0;
  if (proto.empty() || proto == "ssh") {
    e.deviceid = 9;
    e.number = Address(host, port, 22);
  } else if (proto == "telnet" || proto == "raw") {
    if (proto == "raw") r->notes.push_back(Shown(name) + ": a raw connection is made by the Telnet device");
    e.deviceid = 3;
    e.number = Address(host, port, 23);
  } else if (proto == "rlogin") {
    e.deviceid = 8;
    e.number = Address(host, port, 513);
  } else if (proto == "serial") {
    // The session's serial line and speed go into the modem options; no number is dialled.
    e.deviceid = 1;
    std::string line = Trim(v["SerialLine"]), speed = Trim(v["SerialSpeed"]);
    std::string opts = cx.modemOptions;
    // The dash is looked for after the colon, so one inside the line's name is not taken. With
    // "[1]COM1:9600-8N1", line COM2 and speed 19200, the result is "[1]COM2:19200-8N1". If any
    // part is missing, the given options stay unchanged.
    size_t colon = opts.find(':'), dash = opts.find('-', colon == std::string::npos ? 0 : colon);
    if (opts.compare(0, 3, "[1]") == 0 && colon != std::string::npos && dash != std::string::npos && !line.empty() &&
        AllDigits(speed))
      opts = "[1]" + line + ":" + speed + opts.substr(dash);
    e.deviceopts = opts;
  } else {
    r->notes.push_back(Shown(name) + ": the protocol \"" + Shown(proto) + "\" is not known; left out");
    return;
  }
  std::string key = Trim(v["PublicKeyFile"]);
  if (!key.empty() && e.deviceid == 9) {
    // The Secure Shell device reads OpenSSH keys: the form exported beside a .ppk file is used.
    size_t n = key.size();
    if (n > 4 && strcasecmp(key.c_str() + n - 4, ".ppk") == 0) {
      std::string plain = key.substr(0, n - 4), t, err;
      // The file must be readable and hold a "PRIVATE KEY" text; the mere presence of a file with
      // that name is not enough.
      if (cx.read && cx.read(plain, &t, &err) && t.find("PRIVATE KEY") != std::string::npos) {
        r->notes.push_back(Shown(name) + ": the OpenSSH form " + plain + " of the key file is used");
        key = plain;
      } else {
        // The entry is still imported, with the path of the .ppk file.
        r->notes.push_back(Shown(name) + ": the key file " + key +
                           " is in PuTTY's own format; export it in the OpenSSH form (puttygen -O private-openssh)");
      }
    }
    e.authfile = key;
  }
  r->entries.push_back(e);
}

// ---- CSV ----------------------------------------------------------------------------------
namespace {
// Records of fields: "," separates, double quotes group (with "" for a quote and line ends
// inside). unclosed: the last quoted field had no closing quote.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text, bool* unclosed) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> rec;
  std::string f;
  // any is set by a quote or a comma, which tells a record of empty fields from a blank line.
  bool quoted = false, any = false;
  // Skips a UTF-8 byte order mark, which would otherwise become part of the first column's name.
  size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (; i < text.size(); i++) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote inside quotes is one quote character, so both are consumed here before
        // the test for the closing one.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          f += '"';
          i++;
        } else {
          quoted = false;
        }
      } else {
        f += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      rec.push_back(f);
      f.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      // CRLF is taken as one line end; a lone CR or LF ends a record too.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
      // Blank lines make no record, so they do not count in the record numbers of the notes
      // either.
      if (any || !f.empty()) {
        rec.push_back(f);
        out.push_back(rec);
      }
      rec.clear();
      f.clear();
      any = false;
    } else {
      f += c;
    }
  }
  *unclosed = quoted;
  // Takes a last record without a line end. An unclosed field also ends here, since its opening
  // quote set any, so the broken record is sure to be the last one.
  if (any || !f.empty()) {
    rec.push_back(f);
    out.push_back(rec);
  }
  return out;
}
} // namespace

HDXRESULT hdx_ReadCsv(const std::string& text, const HDXCONTEXT& cx) {
  HDXRESULT r;
  bool unclosed = false;
  std::vector<std::vector<std::string>> recs = CsvRecords(text, &unclosed);
  // Empty text gives an empty result without badFormat.
  if (recs.empty()) return r;
  enum { NAME, NUMBER, DEVICE, USER, MEMO, COLUMNS };
  // -1 marks an absent column. A new column needs another -1 here, because a missing initializer
  // would be 0 and point to the first field.
  int col[COLUMNS] = {-1, -1, -1, -1, -1};
  static const std::map<std::string, int> kColumns = {{"name", NAME},     {"number", NUMBER}, {"host", NUMBER},
                                                      {"device", DEVICE}, {"user", USER},     {"username", USER},
                                                      {"memo", MEMO},     {"comment", MEMO}};
  // Of two headings with the same meaning the first wins: in "host,number" the address comes from
  // host, and number is passed over without a note.
  for (size_t i = 0; i < recs[0].size(); i++) {
    std::string h = Lower(Trim(recs[0][i]));
    auto it = kColumns.find(h);
    if (it == kColumns.end()) r.notes.push_back("the column \"" + Shown(recs[0][i]) + "\" is not imported");
    else if (col[it->second] < 0) col[it->second] = (int)i;
  }
  if (col[NAME] < 0 || col[NUMBER] < 0) {
    r.badFormat = true;
    r.notes.push_back("the first line names no \"name\" and \"number\" columns");
    return r;
  }
  if (unclosed) r.notes.push_back("the last record has a quoted field without its closing quote; left out");
  // Drops the record with the open quote. If that is the header itself, last is 0 and the loop
  // does not run.
  size_t last = unclosed ? recs.size() - 1 : recs.size();
  for (size_t n = 1; n < last; n++) {
    const std::vector<std::string>& rec = recs[n];
    // Records may be shorter than the header; a missing field or column reads as empty.
    auto get = [&](int c) { return c >= 0 && (size_t)c < rec.size() ? Trim(rec[(size_t)c]) : std::string(); };
    HDXENTRY e;
    e.name = get(col[NAME]);
    e.number = get(col[NUMBER]);
    char where[48];
    // The header is record 1, so index 1 is reported as "record 2".
    snprintf(where, sizeof where, "record %zu", n + 1);
    if (e.name.empty() || e.number.empty()) {
      r.notes.push_back(std::string(where) + " has no name or no number; left out");
      continue;
    }
    std::string dev = get(col[DEVICE]);
    e.deviceid = hdx_DeviceId(dev);
    if (e.deviceid == -2) {
      r.notes.push_back(Shown(e.name) + ": the device \"" + Shown(dev) + "\" is not known; the session's device is used");
      // Only an unknown device leaves a note; an empty one gives -1 from hdx_DeviceId directly.
      e.deviceid = -1;
    }
    if (e.deviceid == 1) e.deviceopts = cx.modemOptions;
    e.username = get(col[USER]);
    e.memo = get(col[MEMO]);
    r.entries.push_back(e);
  }
  return r;
}

// ---- the entry blocks ------------------------------------------------------------------------
std::string hdx_WriteEntries(const std::vector<HDXENTRY>& entries, int book, std::vector<std::string>* notes) {
  // Control characters become blanks. A CSV field can hold line ends, and these would break the
  // one line per value of the entry block.
  auto clean = [](std::string s) {
    for (char& c : s)
      if ((unsigned char)c < 32 || c == 127) c = ' ';
    return s;
  };
  std::string out;
  for (const HDXENTRY& in : entries) {
    HDXENTRY e = in;
    e.name = clean(e.name);
    e.number = clean(e.number);
    e.username = clean(e.username);
    e.authfile = clean(e.authfile);
    e.memo = clean(e.memo);
    e.deviceopts = clean(e.deviceopts);
    // Taken before the name is cut, so the notes can show up to 60 characters of it.
    std::string label = Shown(e.name);
    // Field sizes of an entry (one byte each for the end).
    if (e.number.size() > 64) {
      notes->push_back(label + ": the address is longer than 64 characters; not imported");
      // Address and device options are not cut, since a shortened one would mean something else;
      // the whole entry is dropped.
      continue;
    }
    if (e.deviceopts.size() > 127) {
      notes->push_back(label + ": the device options are longer than 127 characters; not imported");
      continue;
    }
    if (e.name.size() > 32) {
      e.name.resize(32);
      notes->push_back(label + ": the name is cut to 32 characters");
    }
    if (e.username.size() > 32) {
      notes->push_back(label + ": the user name is longer than 32 characters; left out");
      // A user name or key path that is too long is left out as a whole, and the entry stays.
      e.username.clear();
    }
    if (e.authfile.size() > 127) {
      notes->push_back(label + ": the key file's path is longer than 127 characters; left out");
      e.authfile.clear();
    }
    // The memo is cut without a note, unlike the name.
    if (e.memo.size() > 127) e.memo.resize(127);
    // These four values are written for each entry, with deviceid -1 for the session's device; the
    // ones below appear only when they are not empty.
    out += "\n[ENTRY]\nbook=" + std::to_string(book) + "\nname=\"" + e.name + "\"\nnumber=\"" + e.number +
           "\"\ndeviceid=" + std::to_string(e.deviceid) + "\n";
    if (!e.deviceopts.empty()) out += "deviceopts=\"" + e.deviceopts + "\"\n";
    if (!e.username.empty()) out += "username=\"" + e.username + "\"\n";
    if (!e.authfile.empty()) out += "authfile=\"" + e.authfile + "\"\n";
    if (!e.memo.empty()) out += "memo=\"" + e.memo + "\"\n";
    // Terminal hosts get the VT220 emulation rather than plain TTY.
    if (e.deviceid == 3 || e.deviceid == 8 || e.deviceid == 9) out += "emu=1\n";
    out += "[ENDENTRY]\n";
  }
  return out;
}
