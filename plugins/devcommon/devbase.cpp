// Shared device plug-in pieces; see devbase.h.
#include "devbase.h"
#include "devhost.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- log and user messages -------------------------------------------------------------
void dv_Log(const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  // Longer messages are cut at 1023 characters; vsnprintf still ends the line with a zero.
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  // The host's logger is a function pointer and may be null. Without it the line goes to stderr
  // only when TEV_DEVLOG is set in the environment, otherwise it is dropped.
  if (os_LogStdErr)
    os_LogStdErr("%s\n", line);
  else if (getenv("TEV_DEVLOG"))
    fprintf(stderr, "%s\n", line);
}

// A message box from the program, only on its window thread.
static void dv_Box(SSHOST* host, const char* text, int kind) {
  // Called from another thread, this shows nothing, so the callers write their text to the log
  // first. The box has no parent window when the host gives no frame handle.
  if (os_MessageBox && os_IsMainThread && os_IsMainThread())
    os_MessageBox(host && host->phwndFrame ? (HWND)*host->phwndFrame : nullptr, text, kind);
}

// The host hands over a pointer to its flag, and the flag is read at each call, so a change takes
// effect at once. No host or no pointer counts as attended.
bool dv_Unattended(SSHOST* host) {
  return host && host->pUnattended && *host->pUnattended;
}

void dv_ShowError(SSHOST* host, const char* text) {
  dv_Log("%s", text);
  if (dv_Unattended(host))
    return;
  dv_Box(host, text, OS_MB_ERROR);
}

void dv_ShowInfo(SSHOST* host, const char* text) {
  dv_Log("%s", text);
  if (dv_Unattended(host))
    return;
  dv_Box(host, text, OS_MB_INFO);
}

// Lets the user edit answer in the host's entry dialog. False means cancelled, no dialog or an
// unattended run, and answer then keeps its old value. The text is limited to 255 characters by
// the local buffer.
bool dv_Ask(SSHOST* host, const char* prompt, std::string& answer, bool hidden) {
  if (!host || !host->EntryDlg || dv_Unattended(host))
    return false;
  char buf[256];
  snprintf(buf, sizeof buf, "%s", answer.c_str());
  char* r = host->EntryDlg(prompt, buf, sizeof buf, hidden ? 1 : 0);
  bool ok = r != nullptr;
  if (ok)
    answer = buf;
  // The buffer may hold a password. A plain memset just before the return could be optimised away;
  // explicit_bzero is not.
  explicit_bzero(buf, sizeof buf);
  return ok;
}

// Inserts the items after position pos, so pos 4 puts them at 5, 6 and so on, while a negative pos
// passes -1 for each. Command ids count up from DEV_MENUCMD_FIRST in list order, which
// dev_MenuCommand relies on to get the index back. Items beyond the id range are left out.
void dv_FillMenu(void* submenu, int pos, const std::vector<std::string>& items) {
  if (!os_MenuInsertItem || !submenu)
    return;
  for (size_t i = 0; i < items.size() && i <= DEV_MENUCMD_LAST - DEV_MENUCMD_FIRST; i++)
    os_MenuInsertItem((HMENU)submenu, pos < 0 ? -1 : pos + 1 + (int)i, DEV_MENUCMD_FIRST + (uint32_t)i, items[i].c_str());
}

// The bytes must be cleared before clear(), which only sets the length to zero and leaves the old
// text in memory.
void dv_Wipe(std::string& s) {
  if (!s.empty())
    explicit_bzero(&s[0], s.size());
  s.clear();
}

// ---- received-data queue ---------------------------------------------------------------
void RXQUEUE::Push(const void* bytes, size_t n) {
  if (!n)
    return;
  // Push itself does not enforce kLimit: a block is taken whole, and the worker keeps the queue
  // bounded by asking Full before it reads more from the socket.
  std::lock_guard<std::mutex> g(m_);
  if (closed_)
    return;
  const unsigned char* p = (const unsigned char*)bytes;
  q_.insert(q_.end(), p, p + n);
  total += n;
  cv_.notify_all();
}

// Blocks until there is data or the queue is closed. count is the buffer size on entry and the
// number of bytes copied on return. A closed queue gives -1 and a count of 0, which is how a
// waiting reader is released.
int RXQUEUE::Read(unsigned char* buffer, int* count) {
  std::unique_lock<std::mutex> g(m_);
  cv_.wait(g, [this] { return closed_ || !q_.empty(); });
  if (closed_) {
    *count = 0;
    return -1;
  }
  int n = std::min<int>(*count, (int)q_.size());
  std::copy(q_.begin(), q_.begin() + n, buffer);
  q_.erase(q_.begin(), q_.begin() + n);
  *count = n;
  // Reading resumes only below half the limit, so the worker is not stopped and woken again for
  // every few bytes. The write to the event descriptor ends its poll, which is not watching the
  // socket while the queue is full.
  if (stalled_ && q_.size() < kLimit / 2) {
    stalled_ = false;
    uint64_t one = 1;
    if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) {
    }
  }
  return 0;
}

int RXQUEUE::Avail() {
  std::lock_guard<std::mutex> g(m_);
  return (int)q_.size();
}

// Asking has a side effect: a true answer sets stalled_, and that makes a later Read wake the
// worker. Without the mark the worker would notice the free space only when its poll times out.
bool RXQUEUE::Full() {
  std::lock_guard<std::mutex> g(m_);
  if (closed_ || q_.size() < kLimit)
    return false;
  stalled_ = true;
  return true;
}

// Makes a closed queue usable again, with no bytes or counts left from the earlier session.
void RXQUEUE::Open() {
  std::lock_guard<std::mutex> g(m_);
  q_.clear();
  closed_ = false;
  stalled_ = false;
  total = 0;
}

// Unread bytes are discarded, and later Push calls are ignored until Open.
void RXQUEUE::Close() {
  std::lock_guard<std::mutex> g(m_);
  closed_ = true;
  q_.clear();
  cv_.notify_all();
}

// ---- option fields ---------------------------------------------------------------------
const char* dv_AfterId(const char* options, int id) {
  // Returns the text behind a matching "[id]" mark, or null. With id 12, "[12]:23" gives ":23",
  // while "[7]:23" and ":23" both give null. The result points into the caller's string.
  if (!options || options[0] != '[')
    return nullptr;
  char* end = nullptr;
  long v = strtol(options + 1, &end, 10);
  if (end == options + 1 || *end != ']' || v != id)
    return nullptr;
  return end + 1;
}

// Splits "[id]head|key=value|flag". For example "host:23|term=vt100|crlf" behind the mark gives
// the head "host:23", term as "vt100" and crlf as "1". On a wrong id the old contents stay
// untouched.
bool OPTFIELDS::Parse(const char* options, int id) {
  const char* p = dv_AfterId(options, id);
  if (!p)
    return false;
  head.clear();
  kv.clear();
  std::string s(p);
  size_t pos = 0;
  bool first = true;
  while (true) {
    size_t bar = s.find('|', pos);
    std::string f = s.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    if (first)
      head = f;
    else if (!f.empty()) {
      // Only the first '=' separates, so a value may itself contain one. Empty fields, as in
      // "a||b", are skipped.
      size_t eq = f.find('=');
      if (eq == std::string::npos)
        kv.emplace_back(f, "1");
      else
        kv.emplace_back(f.substr(0, eq), f.substr(eq + 1));
    }
    first = false;
    if (bar == std::string::npos)
      break;
    pos = bar + 1;
  }
  return true;
}

std::string OPTFIELDS::Get(const char* key, const char* def) const {
  // Searches from the back, so the last of several equal keys wins.
  for (auto it = kv.rbegin(); it != kv.rend(); ++it)
    if (it->first == key)
      return it->second;
  return def;
}

long OPTFIELDS::GetInt(const char* key, long def) const {
  std::string v = Get(key, "");
  if (v.empty())
    return def;
  char* end = nullptr;
  long r = strtol(v.c_str(), &end, 10);
  // The whole value must be a number: "30" gives 30, but "30s" gives the default.
  return (end && *end == 0) ? r : def;
}

void dv_FormatOpts(char* buffer, int id, const std::string& head,
                   const std::vector<std::pair<std::string, std::string>>& kv) {
  std::string s = "[" + std::to_string(id) + "]" + head;
  for (auto& e : kv)
    s += "|" + e.first + "=" + e.second;
  // The buffer must hold SS_DEVOPTS_MAX bytes. Longer text is cut without notice here;
  // page_Compose detects that by the resulting length.
  snprintf(buffer, SS_DEVOPTS_MAX, "%s", s.c_str());
}

// ---- modem strings -----------------------------------------------------------------------
std::string dv_ExpandModemString(const char* text, const char* number) {
  // Expands "^#" to the number, "^^" to a caret and "^" with another character to its control
  // code; '~' becomes the byte 0xFF. "ATDT^#^M" with "555" gives "ATDT555" and a carriage return,
  // since 'M' & 0x1F is 13. A caret at the very end is copied as it is.
  std::string out;
  for (const char* p = text ? text : ""; *p; p++) {
    if (*p == '~')
      out += '\xFF';
    else if (*p == '^' && p[1]) {
      p++;
      if (*p == '^')
        out += '^';
      else if (*p == '#' && number)
        out += number;
      else
        out += (char)(*p & 0x1F);
    } else
      out += *p;
  }
  return out;
}

// ---- dial targets ----------------------------------------------------------------------
bool dv_ParseTarget(const char* text, int defport, NETTARGET* t, std::string* error) {
  std::string s(text ? text : "");
  size_t tab = s.find('\t');
  if (tab != std::string::npos)
    s.erase(tab);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n'))
    s.pop_back();
  while (!s.empty() && s[0] == ' ')
    s.erase(0, 1);
  static const char* prefixes[] = {"^CONNECT=TELNET:", "^CONNECT=SSH:", "^CONNECT=RLOGIN:",
                                   "telnet://", "ssh://", "rlogin://"};
  // At most one prefix is removed, in upper or lower case. It does not choose a protocol or port;
  // defport still applies.
  for (const char* pre : prefixes) {
    size_t n = strlen(pre);
    if (s.size() >= n && strncasecmp(s.c_str(), pre, n) == 0) {
      s.erase(0, n);
      break;
    }
  }
  size_t slash = s.find('/');
  if (slash != std::string::npos)
    s.erase(slash);
  t->user.clear();
  t->host.clear();
  t->port = defport;
  // The last '@' separates, so a user name that contains one survives: "joe@corp@box" is user
  // "joe@corp" on host "box".
  size_t at = s.rfind('@');
  if (at != std::string::npos) {
    t->user = s.substr(0, at);
    s.erase(0, at + 1);
  }
  std::string port;
  if (!s.empty() && s[0] == '[') {
    size_t close = s.find(']');
    if (close == std::string::npos) {
      *error = "bad address \"" + s + "\"";
      return false;
    }
    t->host = s.substr(1, close - 1);
    if (close + 1 < s.size()) {
      if (s[close + 1] != ':') {
        *error = "bad address \"" + s + "\"";
        return false;
      }
      port = s.substr(close + 2);
    }
  } else {
    size_t colon = s.find(':');
    // Exactly one colon means host and port. With two or more, the text is taken as an address, so
    // an IPv6 address with a port needs brackets.
    if (colon != std::string::npos && s.find(':', colon + 1) == std::string::npos) {
      t->host = s.substr(0, colon);
      port = s.substr(colon + 1);
    } else
      t->host = s; // a bare IPv6 address has several colons and no port
  }
  // "host:" with nothing after the colon keeps defport.
  if (!port.empty()) {
    char* end = nullptr;
    long v = strtol(port.c_str(), &end, 10);
    if (*end || v < 1 || v > 65535) {
      *error = "bad port \"" + port + "\"";
      return false;
    }
    t->port = (int)v;
  }
  if (t->host.empty()) {
    *error = "no host name given";
    return false;
  }
  // Control characters and spaces cannot be part of a host name, and '|' would split the option
  // string if the target were stored there.
  for (char c : t->host)
    if ((unsigned char)c <= ' ' || c == '|') {
      *error = "bad host name \"" + t->host + "\"";
      return false;
    }
  return true;
}

// ---- NETDEV ------------------------------------------------------------------------------
NETDEV::NETDEV(SSHOST** host, int id, const char* kind, int defport)
    : host_(host ? *host : nullptr), id_(id), kind_(kind), defport_(defport) {
  // The event descriptor is how other threads interrupt the worker's poll. It has to be
  // non-blocking, because the loops that drain it read until there is nothing left.
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  rx_.SetWake(wake_);
}

NETDEV::~NETDEV() {
  // Closing comes first: the worker polls wake_ and the receive queue writes to it, so the
  // descriptor must outlive both uses.
  dev_Close();
  if (wake_ >= 0)
    close(wake_);
}

void NETDEV::dev_QueryStdOpts(char* buffer) {
  snprintf(buffer, SS_DEVOPTS_MAX, "[%d]:%d", id_, defport_);
}

// Replaces the whole option set, so a key absent from the new string goes back to its default. A
// string with another id changes nothing.
void NETDEV::dev_SetOpts(const char* options) {
  OPTFIELDS f;
  if (!f.Parse(options, id_)) {
    dv_Log("%s: options \"%s\" are not ours, ignored", kind_, options ? options : "");
    return;
  }
  // Keep only the keys this device knows; unknown ones are logged so typos are seen.
  OPTFIELDS clean;
  clean.head = f.head;
  auto defs = proto_Defaults();
  for (auto& e : f.kv) {
    bool known = false;
    for (auto& d : defs)
      known |= d.first == e.first;
    if (known)
      clean.kv.push_back(e);
    else
      dv_Log("%s: unknown option \"%s\" ignored", kind_, e.first.c_str());
  }
  // The filtered set is built before the lock is taken and put in place in one step, so a reader
  // sees either the old options or the new ones.
  std::lock_guard<std::mutex> g(infoM_);
  opts_ = clean;
}

void NETDEV::dev_QueryOpts(char* buffer) {
  std::lock_guard<std::mutex> g(infoM_);
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& d : proto_Defaults()) {
    std::string v = opts_.Get(d.first.c_str(), d.second.c_str());
    // Only values that differ from the defaults are written, which keeps the string short. A
    // stored string therefore follows a default that changes later.
    if (v != d.second)
      out.emplace_back(d.first, v);
  }
  std::string head = opts_.head.empty() ? ":" + std::to_string(defport_) : opts_.head;
  dv_FormatOpts(buffer, id_, head, out);
}

std::string NETDEV::Opt(const char* key) const {
  // infoM_ is not recursive and is held during proto_Defaults, so an implementation of that must
  // not call Opt, OptInt or PeerText.
  std::lock_guard<std::mutex> g(const_cast<NETDEV*>(this)->infoM_);
  for (auto& d : const_cast<NETDEV*>(this)->proto_Defaults())
    if (d.first == key)
      return opts_.Get(key, d.second.c_str());
  return opts_.Get(key, "");
}

long NETDEV::OptInt(const char* key, long def) const {
  std::string v = Opt(key);
  if (v.empty())
    return def;
  char* end = nullptr;
  long r = strtol(v.c_str(), &end, 10);
  return *end ? def : r;
}

// An IPv6 host is put in brackets so that its port stays readable: "[fe80::1]:23". Takes infoM_,
// so callers must have released it.
std::string NETDEV::PeerText() const {
  std::lock_guard<std::mutex> g(const_cast<NETDEV*>(this)->infoM_);
  if (target_.host.find(':') != std::string::npos)
    return "[" + target_.host + "]:" + std::to_string(target_.port);
  return target_.host + ":" + std::to_string(target_.port);
}

void NETDEV::dev_QueryInfo(char* buffer) {
  static const char* names[] = {"idle", "connecting", "connected", "listening"};
  // The buffer must hold 128 bytes. The peer is named only outside IDLE, since target_ keeps the
  // last call's address afterwards.
  if (state_ == IDLE)
    snprintf(buffer, 128, "%s %s", kind_, open_ ? "idle" : "closed");
  else
    snprintf(buffer, 128, "%s %s %s", kind_, PeerText().c_str(), names[state_]);
}

SS_DLGPROC NETDEV::dev_SettingsDlg(char* options) {
  pageBuffer = options;
  return dv_PageProc;
}

std::string dv_OptionLabel(const std::string& key) {
  static const char* labels[][2] = {
      {"term", "Terminal type (empty: the emulation's)"}, {"crlf", "Send a lone CR as CR LF"},
      {"binary", "Offer binary mode"}, {"listen", "Answer calls on port (0: never)"},
      {"bind", "Answer on address (empty: all)"}, {"timeout", "Connect time-out in seconds"},
      {"user", "User name (empty: the local one)"}, {"authfile", "Private key file"},
      {"agent", "Ask the SSH agent"}, {"newkey", "Unknown host keys: ask, accept, refuse"},
      {"luser", "Local user name (empty: the login name)"}, {"speed", "Terminal speed"}};
  // A key without a label is shown under its own name, so a new option needs no entry here to
  // appear on the page.
  for (auto& l : labels)
    if (key == l[0])
      return l[1];
  return key;
}

// The page's order is a contract between three methods: field 0 is the target, and field i + 1
// belongs to entry i of proto_Defaults. page_Values and page_Compose count the same way.
std::vector<DVFIELD> NETDEV::page_Fields() {
  std::vector<DVFIELD> f = {{"Host and port (host may be left empty)", ""}};
  for (auto& d : proto_Defaults()) // yes-or-no options: check boxes
    f.push_back({dv_OptionLabel(d.first), d.first, d.first == "crlf" || d.first == "binary" || d.first == "agent"});
  return f;
}

std::vector<std::string> NETDEV::page_Values(const char* options) {
  OPTFIELDS f;
  // A string that is not for this device shows the options in force instead.
  if (!f.Parse(options, id_)) {
    std::lock_guard<std::mutex> g(infoM_);
    f = opts_;
  }
  std::vector<std::string> v = {f.head.empty() ? ":" + std::to_string(defport_) : f.head};
  for (auto& d : proto_Defaults())
    v.push_back(f.Get(d.first.c_str(), d.second.c_str()));
  return v;
}

bool NETDEV::page_Compose(const std::vector<std::string>& values, std::string& options, std::string& error) {
  auto defs = proto_Defaults();
  // Guards the values[i + 1] accesses below.
  if (values.size() != defs.size() + 1) {
    error = "the page has the wrong number of fields";
    return false;
  }
  std::string head = values[0];
  if (head.empty())
    head = ":" + std::to_string(defport_);
  NETTARGET t;
  std::string probe = head[0] == ':' ? "host" + head : head;
  if (!dv_ParseTarget(probe.c_str(), defport_, &t, &error))
    return false;
  std::vector<std::pair<std::string, std::string>> kv;
  for (size_t i = 0; i < defs.size(); i++) {
    const std::string& v = values[i + 1];
    if (v.find('|') != std::string::npos) {
      error = dv_OptionLabel(defs[i].first) + ": \"|\" is not allowed";
      return false;
    }
    // The default decides the type: a default such as "30" makes the field numeric, while an empty
    // one lets any text through. Signs are refused because only digits pass.
    bool numeric = !defs[i].second.empty() && defs[i].second.find_first_not_of("0123456789") == std::string::npos;
    if (numeric && (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)) {
      error = dv_OptionLabel(defs[i].first) + ": a number is needed";
      return false;
    }
    if (v != defs[i].second)
      kv.emplace_back(defs[i].first, v);
  }
  char buf[SS_DEVOPTS_MAX];
  dv_FormatOpts(buf, id_, head, kv);
  options = buf;
  // A cut string is exactly SS_DEVOPTS_MAX - 1 characters long, so that length is refused, even
  // for text that just fits. options has already been overwritten at this point.
  if (options.size() >= SS_DEVOPTS_MAX - 1) {
    error = "the settings are too long";
    return false;
  }
  return true;
}

// Opening only prepares the device; the connection comes from dev_Dial or dev_AcceptCalls. Options
// that are missing or carry another id are replaced by the standard ones, not by those of the last
// session.
int NETDEV::dev_Open(const char* options) {
  if (open_)
    dev_Close();
  if (options && dv_AfterId(options, id_))
    dev_SetOpts(options);
  else {
    char std[SS_DEVOPTS_MAX];
    dev_QueryStdOpts(std);
    dev_SetOpts(std);
  }
  rx_.Open();
  open_ = true;
  stopReq_ = false;
  dv_Log("%s: open", kind_);
  return 0;
}

// Ends the worker and leaves the device idle but open. It joins the thread, so it must not be
// called from the worker itself.
void NETDEV::StopWorker() {
  // What was written before a hang-up or close still goes out (for up to a second).
  if (state_ == CONNECTED && worker_.joinable()) {
    // Wakes the worker so that it takes the queued output now instead of at the end of its poll.
    uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
    }
    std::unique_lock<std::mutex> g(outM_);
    outCv_.wait_for(g, std::chrono::seconds(1), [this] { return out_.empty() || state_ != CONNECTED; });
  }
  // The flag is set before the wake is written, so a worker that wakes up finds it. It stays set
  // until after the join.
  stopReq_ = true;
  {
    // The worker closes the socket under the same lock, so shutdown cannot hit a descriptor that
    // has just been closed and reused.
    std::lock_guard<std::mutex> g(sockM_);
    if (sock_ >= 0)
      shutdown(sock_, SHUT_RDWR); // ends a handshake that blocks inside a library
  }
  uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) {
  }
  outCv_.notify_all();
  // A worker may be waiting for the main thread (an entry dialog): keep the main thread's
  // messages moving until it has ended, or the two would wait for each other.
  if (worker_.joinable() && os_IsMainThread && os_CoreLoop && os_IsMainThread()) {
    while (!workerDone_) {
      os_CoreLoop();
      usleep(10000);
    }
  }
  if (worker_.joinable())
    worker_.join();
  uint64_t v;
  // Uses up wakes that were left over; otherwise the first poll of the next call would end at once
  // and ConnectTcp would take that as a cancel.
  while (read(wake_, &v, sizeof v) > 0) {
  }
  stopReq_ = false;
  // The listener is closed only after the join, because the worker polls and accepts on it.
  if (listen_ >= 0) {
    close(listen_);
    listen_ = -1;
  }
  state_ = IDLE;
}

// The worker is stopped before the queue is closed; closing it then releases a reader blocked in
// dev_Read. A second call does nothing.
void NETDEV::dev_Close() {
  if (!open_)
    return;
  StopWorker();
  rx_.Close();
  open_ = false;
  dv_Log("%s: closed", kind_);
}

int NETDEV::dev_NumAvail() { return rx_.Avail(); }
int NETDEV::dev_QueryCarrier() { return state_ == CONNECTED ? 1 : 0; }
long NETDEV::dev_QueryBaud() { return 115200; }

void NETDEV::dev_StatusText(char* buffer) {
  static const char* names[] = {"idle", "connecting", "connected", "listening"};
  std::string s = std::string(kind_) + ": " + names[state_];
  if (state_ != IDLE)
    s += " " + PeerText();
  s += "\r\n";
  char line[200];
  snprintf(line, sizeof line, "  received %zu bytes, sent %ld bytes, window %dx%d\r\n",
           (size_t)rx_.total, (long)txTotal_, (int)cols_, (int)rows_);
  s += line;
  std::string err = LastError();
  if (!err.empty())
    s += "  last error: " + err + "\r\n";
  proto_Status(s);
  // The text is appended, so the buffer must already hold a terminated string and have 4096 bytes
  // in all. The test keeps 4096 - have from going below 1.
  size_t have = strlen(buffer);
  if (have < 4095)
    snprintf(buffer + have, 4096 - have, "%s", s.c_str());
}

void NETDEV::dev_SendBreak() {
  if (state_ != CONNECTED)
    return;
  if (!proto_HasBreak()) {
    dv_Log("%s: the protocol has no break", kind_);
    return;
  }
  // Protocol calls for a live connection are left to the worker: requests set a flag and then
  // write the wake, and the worker's loop acts on the flag. Several requests before it looks merge
  // into one.
  breakReq_ = true;
  uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) {
  }
}

void NETDEV::UpdateSizeFromScreen() {
  if (!host_ || !host_->vio_QuerySize)
    return;
  int w = 0, h = 0;
  // For example, after SIZE 132 50 on an 80x25 screen, later writes keep 132x50 until the screen
  // itself reports something other than 80x25.
  host_->vio_QuerySize(&w, &h);
  // Only a change of the screen counts: an explicit SIZE command stays until the next one.
  if (w > 0 && h > 0 && (w != scrW_ || h != scrH_)) {
    scrW_ = w;
    scrH_ = h;
    cols_ = w;
    rows_ = h;
    sizeReq_ = true;
  }
}

void NETDEV::dev_Write(const unsigned char* bytes, int count) {
  if (count <= 0 || !bytes)
    return;
  if (state_ != CONNECTED) {
    dv_Log("%s: not connected, %d bytes not sent", kind_, count);
    return;
  }
  UpdateSizeFromScreen();
  // The caller is held while 256 KB or more are queued. If 30 seconds pass on a live call the
  // bytes are queued anyway, so this is a brake and not a hard limit.
  std::unique_lock<std::mutex> g(outM_);
  // Keeps a fast sender (a file upload) from queueing without bound.
  outCv_.wait_for(g, std::chrono::seconds(30),
                  [this] { return out_.size() < 256 * 1024 || state_ != CONNECTED || stopReq_; });
  if (state_ != CONNECTED)
    return;
  out_.append((const char*)bytes, count);
  g.unlock();
  uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) {
  }
}

int NETDEV::dev_Read(unsigned char* buffer, int* count) { return rx_.Read(buffer, count); }

// A result of 1 means that dialling has begun, not that there is a connection. The outcome follows
// from the worker as a CONNECT, NO CARRIER, NO ANSWER or FAIL line.
int NETDEV::dev_Dial(const char* number) {
  if (!open_)
    return 0;
  NETTARGET t;
  std::string err;
  std::string text = number ? number : "";
  if (text.empty() || text.find_first_not_of(' ') == std::string::npos) {
    std::lock_guard<std::mutex> g(infoM_);
    text = opts_.head; // the options' own target
  }
  // Parsing comes before StopWorker, so a mistyped number leaves a running call alone.
  if (!dv_ParseTarget(text.c_str(), defport_, &t, &err)) {
    SetError(err);
    std::string msg = std::string(kind_) + ": cannot dial \"" + text + "\": " + err;
    dv_ShowError(host_, msg.c_str());
    Deliver("\r\nFAIL: ", 8);
    Deliver(err.data(), err.size());
    Deliver("\r\n", 2);
    return 0;
  }
  // The old worker must be gone before target_ changes and before worker_ is assigned, since
  // assigning to a joinable std::thread ends the program.
  StopWorker();
  UpdateSizeFromScreen();
  {
    std::lock_guard<std::mutex> g(infoM_);
    target_ = t;
    lastError_.clear();
  }
  // State and workerDone_ are set before the thread starts, so they cannot overwrite what a
  // quickly ending worker has stored.
  state_ = CONNECTING;
  dv_Log("%s: dialling %s", kind_, PeerText().c_str());
  workerDone_ = false;
  worker_ = std::thread(&NETDEV::Worker, this, false);
  return 1;
}

int NETDEV::dev_InitDevice(int) { return 1; }

void NETDEV::dev_Hangup() {
  if (state_ == IDLE)
    return;
  dv_Log("%s: hang up", kind_);
  StopWorker();
}

int NETDEV::dev_AcceptCalls(int on) {
  if (!open_)
    return on ? 0 : 1;
  if (!on) {
    // listen_ stays open during an answered call, so switching answering off also ends a call that
    // came in on it.
    if (state_ == LISTENING || listen_ >= 0)
      StopWorker();
    return 1;
  }
  if (!proto_CanAnswer()) {
    dv_Log("%s: this device cannot answer calls", kind_);
    return 0;
  }
  long port = OptInt("listen", 0);
  if (port <= 0 || port > 65535) {
    dv_ShowError(host_, (std::string(kind_) + ": no port to listen on (option listen=)").c_str());
    return 0;
  }
  if (state_ != IDLE)
    StopWorker();
  std::string bind = Opt("bind");
  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  std::string ps = std::to_string(port);
  int rc = getaddrinfo(bind.empty() ? nullptr : bind.c_str(), ps.c_str(), &hints, &res);
  if (rc) {
    dv_ShowError(host_, (std::string(kind_) + ": cannot listen on " + bind + ": " + gai_strerror(rc)).c_str());
    return 0;
  }
  // Only the first address found is used. The string bind in this method hides the socket function
  // of that name, so the call goes through bind_.
  int fd = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (fd < 0 || bind_(fd, res) < 0 || listen(fd, 1) < 0) {
    std::string msg = std::string(kind_) + ": cannot listen on port " + ps + ": " + strerror(errno);
    if (fd >= 0)
      close(fd);
    freeaddrinfo(res);
    dv_ShowError(host_, msg.c_str());
    return 0;
  }
  freeaddrinfo(res);
  listen_ = fd;
  {
    std::lock_guard<std::mutex> g(infoM_);
    // Until a call comes in, the target shows the local address, with "*" for all of them. The
    // worker replaces it with the caller's.
    target_ = NETTARGET{};
    target_.host = bind.empty() ? "*" : bind;
    target_.port = (int)port;
  }
  state_ = LISTENING;
  dv_Log("%s: answering calls on port %ld", kind_, port);
  workerDone_ = false;
  worker_ = std::thread(&NETDEV::Worker, this, true);
  return 1;
}

int NETDEV::bind_(int fd, const addrinfo* ai) { return ::bind(fd, ai->ai_addr, ai->ai_addrlen); }

void NETDEV::dev_BeginTransfer(int) {}
void NETDEV::dev_EndTransfer() {}
void NETDEV::dev_FillMenu(void* submenu, int pos) { dv_FillMenu(submenu, pos, proto_MenuItems()); }

void NETDEV::dev_MenuCommand(int id) {
  // Undoes the numbering of dv_FillMenu. Ids outside the current list are ignored.
  int i = id - DEV_MENUCMD_FIRST;
  if (i >= 0 && i < (int)proto_MenuItems().size())
    proto_MenuCommand(i);
}

void NETDEV::Special(int code) {
  if (state_ != CONNECTED)
    return;
  // Zero means that nothing is pending, so codes must not be 0. Only one code is kept: a second
  // one arriving before the worker looks replaces the first.
  specialReq_ = code;
  uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) {
  }
}
int NETDEV::dev_ProcessKey(const KEYEVENT*) { return 0; }

int NETDEV::dev_CancelConnect() {
  if (state_ == CONNECTING) {
    dv_Log("%s: connect to %s cancelled", kind_, PeerText().c_str());
    StopWorker();
    // The worker keeps quiet about a connect that was stopped on request, so the result line is
    // given here.
    Deliver("\r\nNO CARRIER\r\n", 14);
  }
  return 1;
}

bool NETDEV::SizeCommand(const std::string& args) {
  int c = 0, r = 0;
  // Both numbers must lie between 1 and 1000. The values are stored without a call too.
  if (sscanf(args.c_str(), "%d %d", &c, &r) != 2 || c < 1 || r < 1 || c > 1000 || r > 1000)
    return false;
  cols_ = c;
  rows_ = r;
  sizeReq_ = true;
  uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) {
  }
  return true;
}

// The fields of CALLINFO|a|b|c, "\\" escaping the next character.
static std::vector<std::string> CallFields(const std::string& s) {
  // Starts with one empty field, so back() is valid from the outset. "joe|a\|b|*key" gives "joe",
  // "a|b" and "*key"; a backslash at the very end is kept as a character.
  std::vector<std::string> f(1);
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) f.back() += s[++i];
    else if (s[i] == '|') f.emplace_back();
    else f.back() += s[i];
  }
  return f;
}

void NETDEV::ForgetCallPassword() {
  std::lock_guard<std::mutex> g(callM_);
  dv_Wipe(call_.password);
}

void NETDEV::dev_Control(const char* command, char* result, int size) {
  std::string cmd = command ? command : "";
  // The verb ends at a space or a '|', which covers both "DIAL host" and "CALLINFO|a|b|c". Only
  // the verb is put in upper case; the arguments keep theirs.
  size_t sp = cmd.find_first_of(" |");
  std::string verb = cmd.substr(0, sp), args = sp == std::string::npos ? "" : cmd.substr(sp + 1);
  for (auto& c : verb)
    c = (char)toupper((unsigned char)c);
  std::string reply = "OK";
  static const char* names[] = {"IDLE", "CONNECTING", "CONNECTED", "LISTENING"};
  if (verb == "SIZE" || verb == "WINSIZE") {
    if (!SizeCommand(args))
      reply = "ERROR: SIZE wants columns and rows";
  } else if (verb == "BREAK") {
    if (state_ != CONNECTED)
      reply = "ERROR: not connected";
    else if (!proto_HasBreak())
      reply = "ERROR: no break in this protocol";
    else
      dev_SendBreak();
  } else if (verb == "HANGUP") {
    dev_Hangup();
  } else if (verb == "STATE") {
    reply = names[state_];
  } else if (verb == "DIAL") {
    reply = dev_Dial(args.c_str()) ? "OK" : "ERROR: " + LastError();
  } else if (verb == "CANCEL") {
    dev_CancelConnect();
  } else if (verb == "CALLINFO") {
    std::vector<std::string> f = CallFields(args);
    // Missing fields become empty and extra ones are dropped, so the three indexes below are
    // valid.
    f.resize(3);
    std::lock_guard<std::mutex> g(callM_);
    dv_Wipe(call_.password);
    call_.user = f[0];
    call_.password = f[1];
    // A leading '*' on the third field sets globalKeys and is not part of the file name: "*key"
    // gives keyfile "key".
    call_.globalKeys = !f[2].empty() && f[2][0] == '*';
    call_.keyfile = call_.globalKeys ? f[2].substr(1) : f[2];
    dv_Wipe(f[1]);
  } else if (!proto_Control(verb, args, reply)) {
    reply = "ERROR: unknown command";
  }
  if (result && size > 0)
    snprintf(result, size, "%s", reply.c_str());
}

// The first non-empty answer wins: the term option, then the host's name for its emulation, then
// "dumb".
std::string NETDEV::TermType() {
  std::string t = Opt("term");
  if (!t.empty())
    return t;
  if (host_ && host_->QueryUnixName) {
    char buf[64] = {0};
    host_->QueryUnixName(0, buf);
    buf[63] = 0;
    if (buf[0])
      return buf;
  }
  return "dumb";
}

// Loops because send may take only part of the data. On false some bytes may already be out, so
// the call cannot be retried from the start. MSG_NOSIGNAL turns a broken connection into an error
// instead of a SIGPIPE.
bool NETDEV::SendRaw(const void* bytes, size_t n) {
  const char* p = (const char*)bytes;
  while (n) {
    ssize_t w = send(sock_, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR)
      continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pf{sock_, POLLOUT, 0};
      if (poll(&pf, 1, 30000) <= 0 || stopReq_)
        return false;
      continue;
    }
    if (w <= 0)
      return false;
    p += w;
    n -= w;
    txTotal_ += w;
  }
  return true;
}

bool NETDEV::ConnectTcp(std::string& error) {
  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  std::string ps = std::to_string(target_.port);
  int rc = getaddrinfo(target_.host.c_str(), ps.c_str(), &hints, &res);
  if (rc) {
    error = "FAIL: host not found: " + target_.host + " (" + gai_strerror(rc) + ")";
    return false;
  }
  // The limit applies to each address in turn, not to the whole attempt: with 30 seconds and two
  // silent addresses it can take a minute.
  long timeout = OptInt("timeout", 30) * 1000;
  int lastErr = 0;
  for (addrinfo* ai = res; ai && !stopReq_; ai = ai->ai_next) {
    // Non-blocking, so that connect returns at once and the poll below can watch wake_ as well,
    // which lets a cancel take effect.
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      lastErr = errno;
      continue;
    }
    if (!proto_BindLocal(fd, ai->ai_family)) {
      lastErr = errno;
      close(fd);
      continue;
    }
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) < 0 && errno != EINPROGRESS) {
      lastErr = errno;
      close(fd);
      continue;
    }
    pollfd pf[2] = {{fd, POLLOUT, 0}, {wake_, POLLIN, 0}};
    int n = poll(pf, 2, (int)timeout);
    if (n == 0) {
      lastErr = ETIMEDOUT;
      close(fd);
      continue;
    }
    if (pf[1].revents || stopReq_) {
      close(fd);
      break;
    }
    // The poll also ends when the connection fails; SO_ERROR tells success (0) from the reason for
    // the failure.
    int soerr = 0;
    socklen_t sl = sizeof soerr;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &sl);
    if (soerr) {
      lastErr = soerr;
      close(fd);
      continue;
    }
    // Back to blocking mode for the protocol code, the same as a socket from accept4 in the
    // worker.
    int fl = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard<std::mutex> g(sockM_);
      sock_ = fd;
    }
    freeaddrinfo(res);
    return true;
  }
  freeaddrinfo(res);
  // With several addresses, the reason reported is that of the last failure.
  if (stopReq_)
    error = "NO CARRIER (cancelled)";
  else if (lastErr == ECONNREFUSED)
    error = "NO CARRIER (connection refused by " + PeerText() + ")";
  else if (lastErr == ETIMEDOUT)
    error = "NO ANSWER (no answer from " + PeerText() + ")";
  else
    error = "FAIL: cannot connect to " + PeerText() + ": " + strerror(lastErr);
  return false;
}

void NETDEV::EndCall(const std::string& why) {
  // Read before state_ changes below. A call that never got through has already had its error line
  // from the worker and gets no NO CARRIER on top.
  bool wasUp = state_ == CONNECTED;
  if (sock_ >= 0) {
    // The protocol ends while the socket is still open, so it can still use it, and without sockM_
    // held, so StopWorker can shut the socket down meanwhile.
    proto_End();
    std::lock_guard<std::mutex> g(sockM_);
    close(sock_);
    sock_ = -1;
  }
  {
    // Output left from this call must not reach the next caller.
    std::lock_guard<std::mutex> g(outM_);
    out_.clear();
  }
  state_ = listen_ >= 0 ? LISTENING : IDLE;
  outCv_.notify_all();
  if (wasUp) {
    dv_Log("%s: line dropped (%s)", kind_, why.c_str());
    if (!stopReq_)
      Deliver("\r\nNO CARRIER\r\n", 14);
  }
}

void NETDEV::Worker(bool server) {
  // The destructor sets workerDone_ on every way out of the function. StopWorker's message loop on
  // the main thread waits for it.
  struct DONE {
    std::atomic<bool>& f;
    ~DONE() { f = true; }
  } done{workerDone_};
  // A server goes round once per caller, one at a time; a dialled call returns after its single
  // connection.
  while (!stopReq_) {
    std::string error;
    if (server) {
      pollfd pf[2] = {{listen_, POLLIN, 0}, {wake_, POLLIN, 0}};
      // No time limit is needed, since a stop arrives through wake_.
      if (poll(pf, 2, -1) < 0 && errno != EINTR)
        break;
      if (stopReq_)
        break;
      if (!(pf[0].revents & POLLIN))
        continue;
      sockaddr_storage sa{};
      socklen_t sl = sizeof sa;
      int fd = accept4(listen_, (sockaddr*)&sa, &sl, SOCK_CLOEXEC);
      if (fd < 0)
        continue;
      char hostbuf[NI_MAXHOST] = "?", portbuf[16] = "0";
      getnameinfo((sockaddr*)&sa, sl, hostbuf, sizeof hostbuf, portbuf, sizeof portbuf,
                  NI_NUMERICHOST | NI_NUMERICSERV);
      {
        std::lock_guard<std::mutex> g(infoM_);
        target_.host = hostbuf;
        target_.port = atoi(portbuf);
      }
      {
        std::lock_guard<std::mutex> g(sockM_);
        sock_ = fd;
      }
      dv_Log("%s: call from %s", kind_, PeerText().c_str());
      Deliver("\r\nRING\r\n", 8);
    } else if (!ConnectTcp(error)) {
      SetError(error);
      dv_Log("%s: %s", kind_, error.c_str());
      if (!stopReq_) {
        std::string line = "\r\n" + error + "\r\n";
        Deliver(line.data(), line.size());
      }
      state_ = IDLE;
      return;
    }
    // state_ is not yet CONNECTED during the protocol's start, so dev_Write refuses data until
    // that has succeeded.
    if (!proto_Start(server, error)) {
      if (error.empty())
        error = "NO CARRIER";
      SetError(error);
      dv_Log("%s: %s", kind_, error.c_str());
      if (!stopReq_) {
        std::string line = "\r\n" + error + "\r\n";
        Deliver(line.data(), line.size());
      }
      EndCall("start failed");
      if (!server)
        return;
      continue;
    }
    state_ = CONNECTED;
    {
      std::string line = "\r\nCONNECT " + PeerText() + "\r\n";
      Deliver(line.data(), line.size());
    }
    dv_Log("%s: connected to %s", kind_, PeerText().c_str());
    std::string why = "closed by peer";
    while (!stopReq_) {
      // With the queue full the socket is not read (its fd left out of the poll): the peer is
      // slowed by the kernel, while keystrokes and requests still go out on the wake.
      const bool full = rx_.Full();
      if (full || !proto_Pending()) {
        // poll skips a negative descriptor and reports no events for it. When proto_Pending says
        // the protocol has input waiting, the poll is passed over altogether, as the socket might
        // show nothing new.
        pollfd pf[2] = {{full ? -1 : sock_, POLLIN | POLLPRI, 0}, {wake_, POLLIN, 0}};
        int n = poll(pf, 2, 1000);
        if (n < 0 && errno != EINTR) {
          why = strerror(errno);
          break;
        }
        if (pf[1].revents) {
          uint64_t v;
          // The wake is drained before the flags and the output queue are looked at. Senders store
          // first and wake second, so a request that comes after the drain leaves a new wake and
          // is not lost.
          while (read(wake_, &v, sizeof v) > 0) {
          }
        }
        if (stopReq_)
          break;
        if (pf[0].revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)) {
          if (!proto_Input(why))
            break;
        }
      } else if (!proto_Input(why))
        break;
      // exchange reads and clears in one step, so a request made while proto_Resize runs is kept
      // for the next round.
      if (sizeReq_.exchange(false))
        proto_Resize();
      if (breakReq_.exchange(false))
        proto_Break();
      if (int code = specialReq_.exchange(0))
        proto_Special(code);
      std::string chunk;
      {
        std::lock_guard<std::mutex> g(outM_);
        // Taking the whole queue by swap lets the lock go before the slow send, so dev_Write can
        // queue more in the meantime.
        chunk.swap(out_);
      }
      outCv_.notify_all();
      if (!chunk.empty() && !proto_Send((const unsigned char*)chunk.data(), chunk.size())) {
        why = "write failed";
        break;
      }
    }
    EndCall(stopReq_ ? "hung up" : why);
    if (!server)
      return;
  }
}
