// Test host for device plug-ins; see devhost.h.
#include "devhost.h"

#include <cstdlib>

// Loads a plug-in with dlopen, picks the device with the wanted id and drives it through a small
// host record whose callbacks answer from the globals here. Open starts a reader thread that
// appends delivered bytes to text_ under m_, and WaitFor sleeps on cv_ until that text holds what
// a test expects. Close ends the thread, and the destructor calls it before freeing the device and
// its host record.
ENTRYSCRIPT g_entry;
int g_unattended = 1;
char g_termName[32] = "vt220";
int g_screenCols = 80, g_screenRows = 24;

// The prompt is recorded even when no answer is left, so a test can check what was asked.
static char* EntryDlg(const char* prompt, char* buffer, int size, int) {
  std::lock_guard<std::mutex> g(g_entry.m);
  g_entry.prompts.push_back(prompt ? prompt : "");
  if (g_entry.answers.empty()) {
    buffer[0] = 0;
    return nullptr;
  }
  snprintf(buffer, size, "%s", g_entry.answers.front().c_str());
  g_entry.answers.pop_front();
  return buffer;
}
static int QueryUnixName(int, char* buffer) {
  strcpy(buffer, g_termName);
  return 1;
}
static void QuerySize(int* w, int* h) {
  *w = g_screenCols;
  *h = g_screenRows;
}

DEVHOST::DEVHOST(const char* module, int wantId) {
  std::string path = std::string(TEV_HOME) + "/" + module;
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) {
    ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return;
  }
  auto intro = (DEV_INTROFN)dlsym(module_, "dev_Intro");
  auto init = (DEV_INITIALIZEFN)dlsym(module_, "dev_Initialize");
  if (!intro || !init) {
    ADD_FAILURE() << module << " lacks its entry points";
    return;
  }
  char names[SS_NAMESBUF] = {0};
  int ids[SS_MAXPERMODULE];
  int n = intro(SS_INTERFACE_VERSION, names, ids);
  const char* nm = names;
  // The names lie back to back, each ended by a zero, in step with ids: after "AB", nm moves 3
  // bytes to the next.
  for (int i = 0; i < n; i++, nm += strlen(nm) + 1) {
    if (ids[i] != wantId)
      continue;
    // Zeroed memory leaves the host entries not set below null.
    host = (SSHOST*)calloc(1, sizeof(SSHOST));
    opts = (OPTS*)calloc(1, sizeof(OPTS));
    host->pUnattended = &g_unattended;
    host->opts = opts;
    host->EntryDlg = EntryDlg;
    host->QueryUnixName = QueryUnixName;
    host->vio_QuerySize = QuerySize;
    name = nm;
    id = ids[i];
    dev = init(&host, i);
  }
  if (!dev)
    ADD_FAILURE() << module << " does not offer device " << wantId;
}

DEVHOST::~DEVHOST() {
  Close();
  delete dev;
  free(host);
  free(opts);
  // The module stays loaded: a worker thread's code must outlive any late wake-up.
}

int DEVHOST::Open(const char* options) {
  int rc = dev->dev_Open(options);
  if (rc == 0) {
    kill_ = false;
    readerEnded = false;
    reader_ = std::thread(&DEVHOST::Reader, this);
  }
  return rc;
}

void DEVHOST::Close() {
  if (!dev)
    return;
  // Set before dev_Close, so the reader leaves its loop once a pending read returns; joining first
  // could hang on a blocked read.
  kill_ = true;
  dev->dev_Close();
  if (reader_.joinable())
    reader_.join();
}

void DEVHOST::Reader() {
  unsigned char buf[2048];
  while (!kill_) {
    int n = dev->dev_NumAvail();
    // Nothing reported still asks for 1 byte; 5000 is cut to the buffer's 2048.
    int size = n <= 0 ? 1 : (n > 2048 ? 2048 : n);
    if (dev->dev_Read(buf, &size) == 0 && size > 0) {
      std::lock_guard<std::mutex> g(m_);
      text_.append((const char*)buf, size);
      cv_.notify_all();
    }
  }
  readerEnded = true;
}

// Text collected before the call counts too; Clear first to wait for a new occurrence.
bool DEVHOST::WaitFor(const std::string& what, int ms) {
  std::unique_lock<std::mutex> g(m_);
  return cv_.wait_for(g, std::chrono::milliseconds(ms),
                      [&] { return text_.find(what) != std::string::npos; });
}

std::string DEVHOST::Text() {
  std::lock_guard<std::mutex> g(m_);
  return text_;
}

void DEVHOST::Clear() {
  std::lock_guard<std::mutex> g(m_);
  text_.clear();
}

std::string PeerValue(const char* file) {
  std::string path = std::string("/tmp/tev-peers/") + file;
  std::ifstream f(path);
  std::string v;
  std::getline(f, v);
  // An empty first line counts as missing; the caller still gets the empty string.
  if (v.empty())
    ADD_FAILURE() << "peer file " << path << " is missing: run tests/peers/*.sh as root first";
  return v;
}
