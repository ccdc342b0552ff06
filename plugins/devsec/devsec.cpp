// devsec.so: the Secure Shell device, id 9 "Secure Shell".
//
// Options after "[9]": "host:port" (":22" by default), then "|key=value" fields written only
// when they differ from the default:
//   user=NAME      login name when the dial text has no "user@" (default: the local user)
//   authfile=PATH  private key to offer first (asks for its passphrase when it has one)
//   agent=0        do not ask the SSH agent ($SSH_AUTH_SOCK)
//   newkey=accept  accept an unknown host key without asking (default "ask"; unattended
//                  sessions refuse an unknown key unless this is set)
//   term=NAME      terminal type of the pty (default: the emulation's name)
//   timeout=SEC    connect and handshake time-out (30)
// Dial texts: "[user@]host[:port]", "ssh://user@host:port".
// Host keys are checked against ~/.ssh/known_hosts: a known key goes on, a changed key is
// refused with its fingerprint, an unknown key is shown and stored only when the user agrees.
// Passwords and keyboard-interactive answers are asked through the host's entry dialog and
// never logged or kept. dev_Control: SIZE cols rows, BREAK, HANGUP, STATE, DIAL, CANCEL,
// FINGERPRINT (of the connected host).
#include <libssh/libssh.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "devbase.h"

// Said before a password (or another answer) is asked again after the host refused it.
static const std::string kDenied = "Access denied, try again\n";

class SSHDEV : public NETDEV {
public:
  explicit SSHDEV(SSHOST** host) : NETDEV(host, 9, "Secure Shell", 22) {}

protected:
  std::vector<std::pair<std::string, std::string>> proto_Defaults() const override {
    return {{"user", ""}, {"authfile", ""}, {"agent", "1"}, {"newkey", "ask"}, {"term", ""}, {"timeout", "30"}};
  }

  static std::string HomeDir() {
    const char* h = getenv("HOME");
    if (h && *h)
      return h;
    passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_dir : "/";
  }

  std::string Fingerprint() {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(s_, &key) != SSH_OK)
      return "?";
    unsigned char* hash = nullptr;
    size_t hlen = 0;
    std::string out = "?";
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hlen) == 0) {
      char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hlen);
      if (fp) {
        out = std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + fp;
        ssh_string_free_char(fp);
      }
      ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    return out;
  }

  std::string HostLabel() const {
    if (target_.port == 22)
      return target_.host;
    return "[" + target_.host + "]:" + std::to_string(target_.port);
  }

  bool CheckHostKey(std::string& error) {
    std::string fp = Fingerprint();
    {
      std::lock_guard<std::mutex> g(infoMx_);
      fingerprint_ = fp;
    }
    enum ssh_known_hosts_e st = ssh_session_is_known_server(s_);
    if (st == SSH_KNOWN_HOSTS_OK)
      return true;
    if (st == SSH_KNOWN_HOSTS_CHANGED || st == SSH_KNOWN_HOSTS_OTHER) {
      error = "FAIL: the host key of " + HostLabel() + " has CHANGED; it is now " + fingerprint_ +
              ". The connection is refused: someone may be impersonating the host. If the host "
              "was given a new key, remove its old line from " + knownHosts_ + ".";
      dv_ShowError(host_, error.c_str() + 6);
      return false;
    }
    if (st == SSH_KNOWN_HOSTS_ERROR) {
      error = std::string("FAIL: cannot check the host key: ") + ssh_get_error(s_);
      return false;
    }
    // Unknown host (or no known_hosts file yet).
    bool accept = false;
    std::string mode = Opt("newkey");
    if (mode == "accept")
      accept = true;
    else if (mode == "ask" && !dv_Unattended(host_)) {
      // the fingerprint on a line of its own, to be compared with what the host's owner says
      std::string prompt = "The host " + HostLabel() + " is not known. Its key is\n" + fingerprint_ +
                           "\nType yes to trust it and remember it:";
      std::string answer;
      accept = dv_Ask(host_, prompt.c_str(), answer, false) &&
               (strcasecmp(answer.c_str(), "yes") == 0 || strcasecmp(answer.c_str(), "y") == 0);
    }
    if (!accept) {
      error = "FAIL: the host key of " + HostLabel() + " (" + fingerprint_ + ") is not known and was not accepted";
      return false;
    }
    std::string dir = knownHosts_.substr(0, knownHosts_.rfind('/'));
    mkdir(dir.c_str(), 0700);
    if (ssh_session_update_known_hosts(s_) != SSH_OK)
      dv_Log("Secure Shell: cannot store the host key in %s: %s", knownHosts_.c_str(), ssh_get_error(s_));
    else
      dv_Log("Secure Shell: host key of %s stored (%s)", HostLabel().c_str(), fingerprint_.c_str());
    return true;
  }

  bool TryKeyFile(const std::string& path) {
    ssh_key key = nullptr;
    int rc = ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key);
    if (rc != SSH_OK) {
      // Maybe protected by a passphrase: ask once.
      std::string pass;
      std::string prompt = "Passphrase for the key " + path + ":";
      if (!dv_Ask(host_, prompt.c_str(), pass, true)) {
        dv_Log("Secure Shell: cannot read the key %s", path.c_str());
        return false;
      }
      rc = ssh_pki_import_privkey_file(path.c_str(), pass.c_str(), nullptr, nullptr, &key);
      dv_Wipe(pass);
      if (rc != SSH_OK) {
        dv_Log("Secure Shell: the key %s could not be opened", path.c_str());
        return false;
      }
    }
    rc = ssh_userauth_publickey(s_, nullptr, key);
    ssh_key_free(key);
    dv_Log("Secure Shell: key %s %s", path.c_str(), rc == SSH_AUTH_SUCCESS ? "accepted" : "refused");
    return rc == SSH_AUTH_SUCCESS;
  }

  bool KbdInteractive() {
    bool answered = false, denied = false;
    for (int round = 0, failures = 0; round < 10 && !Cancelled(); round++) {
      int rc = ssh_userauth_kbdint(s_, nullptr, nullptr);
      if (rc == SSH_AUTH_SUCCESS)
        return true;
      if (rc == SSH_AUTH_DENIED && answered && ++failures < 3) { // a wrong answer: ask again
        answered = false;
        denied = true;
        continue;
      }
      if (rc != SSH_AUTH_INFO)
        return false;
      int n = ssh_userauth_kbdint_getnprompts(s_);
      std::string intro = ssh_userauth_kbdint_getinstruction(s_);
      for (int i = 0; i < n; i++) {
        char echo = 0;
        std::string prompt = intro.empty() ? "" : intro + " ";
        prompt += ssh_userauth_kbdint_getprompt(s_, i, &echo);
        prompt = (denied ? kDenied : "") + user_ + "@" + HostLabel() + ": " + prompt;
        denied = false;
        answered = true;
        std::string answer;
        if (n == 1 && !echo && TakeCallPassword(answer)) {
          // the host directory entry's password answers the one hidden question, once
        } else if (!dv_Ask(host_, prompt.c_str(), answer, !echo))
          return false;
        ssh_userauth_kbdint_setanswer(s_, i, answer.c_str());
        dv_Wipe(answer);
      }
    }
    return false;
  }

  // The entry's password, handed out once per connection (a refused one is then asked for).
  bool TakeCallPassword(std::string& out) {
    if (callPasswordUsed_)
      return false;
    CALLINFO c = CallInfo();
    callPasswordUsed_ = true;
    if (c.password.empty())
      return false;
    out = c.password;
    dv_Wipe(c.password);
    return true;
  }

  bool Password() {
    for (int tries = 0; tries < 3 && !Cancelled(); tries++) {
      std::string pw;
      std::string prompt = (tries ? kDenied : "") + "Password for " + user_ + "@" + HostLabel() + ":";
      if (!TakeCallPassword(pw) && !dv_Ask(host_, prompt.c_str(), pw, true))
        return false;
      int rc = ssh_userauth_password(s_, nullptr, pw.c_str());
      dv_Wipe(pw);
      if (rc == SSH_AUTH_SUCCESS)
        return true;
      if (rc == SSH_AUTH_ERROR)
        return false;
    }
    return false;
  }

  void SetVia(const std::string& v) {
    std::lock_guard<std::mutex> g(infoMx_);
    authVia_ = v;
  }

  bool Authenticate() {
    int rc = ssh_userauth_none(s_, nullptr);
    if (rc == SSH_AUTH_SUCCESS)
      return true;
    int methods = ssh_userauth_list(s_, nullptr);
    std::string keyfile = CallInfo().keyfile;
    if (keyfile.empty())
      keyfile = Opt("authfile");
    if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && !keyfile.empty()) {
      if (keyfile.rfind("~/", 0) == 0)
        keyfile = HomeDir() + keyfile.substr(1);
      if (TryKeyFile(keyfile)) {
        SetVia("key " + keyfile);
        return true;
      }
    }
    if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && OptInt("agent", 1) && getenv("SSH_AUTH_SOCK")) {
      if (ssh_userauth_agent(s_, nullptr) == SSH_AUTH_SUCCESS) {
        SetVia("agent");
        return true;
      }
      dv_Log("Secure Shell: the agent has no key that %s accepts", HostLabel().c_str());
    }
    if ((methods & SSH_AUTH_METHOD_INTERACTIVE) && KbdInteractive()) {
      SetVia("keyboard-interactive");
      return true;
    }
    methods = ssh_userauth_list(s_, nullptr);
    if ((methods & SSH_AUTH_METHOD_PASSWORD) && Password()) {
      SetVia("password");
      return true;
    }
    return false;
  }

  bool proto_Start(bool server, std::string& error) override {
    if (server) {
      error = "FAIL: Secure Shell cannot answer calls";
      return false;
    }
    std::string user = target_.user.empty() ? CallInfo().user : target_.user;
    if (user.empty())
      user = Opt("user");
    callPasswordUsed_ = false;
    if (user.empty()) {
      passwd* pw = getpwuid(getuid());
      user = pw ? pw->pw_name : "user";
    }
    {
      std::lock_guard<std::mutex> g(infoMx_);
      user_ = user;
      authVia_.clear();
      fingerprint_.clear();
    }
    knownHosts_ = HomeDir() + "/.ssh/known_hosts";
    s_ = ssh_new();
    long timeout = OptInt("timeout", 30);
    int port = target_.port;
    int no = 0;
    // libssh closes the descriptor it is given: hand it a copy, the device closes its own.
    socket_t fd = dup(sock_);
    ssh_options_set(s_, SSH_OPTIONS_HOST, target_.host.c_str());
    ssh_options_set(s_, SSH_OPTIONS_PORT, &port);
    ssh_options_set(s_, SSH_OPTIONS_USER, user_.c_str());
    ssh_options_set(s_, SSH_OPTIONS_KNOWNHOSTS, knownHosts_.c_str());
    ssh_options_set(s_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/etc/ssh/ssh_known_hosts");
    ssh_options_set(s_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(s_, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(s_, SSH_OPTIONS_FD, &fd);
    if (ssh_connect(s_) != SSH_OK) {
      error = Cancelled() ? "NO CARRIER (cancelled)"
                          : std::string("FAIL: Secure Shell handshake with ") + HostLabel() + " failed: " + ssh_get_error(s_);
      return false;
    }
    if (!CheckHostKey(error))
      return false;
    if (!Authenticate()) {
      error = "FAIL: authentication failed for " + user_ + "@" + HostLabel();
      dv_ShowError(host_, error.c_str() + 6);
      return false;
    }
    dv_Log("Secure Shell: %s@%s logged in by %s", user_.c_str(), HostLabel().c_str(), authVia_.c_str());
    ch_ = ssh_channel_new(s_);
    int cols, rows;
    QuerySize(&cols, &rows);
    std::string term = TermType();
    if (!ch_ || ssh_channel_open_session(ch_) != SSH_OK ||
        ssh_channel_request_pty_size(ch_, term.c_str(), cols, rows) != SSH_OK ||
        ssh_channel_request_shell(ch_) != SSH_OK) {
      error = std::string("FAIL: the host refused a terminal session: ") + ssh_get_error(s_);
      return false;
    }
    return true;
  }

  bool Drain(std::string& why) {
    char buf[4096];
    while (!RxFull()) { // what stays unread keeps the channel's window shut
      int n = ssh_channel_read_nonblocking(ch_, buf, sizeof buf, 0);
      if (n == SSH_ERROR) {
        why = ssh_get_error(s_);
        return false;
      }
      if (n > 0) {
        Deliver(buf, n);
        continue;
      }
      int e = ssh_channel_read_nonblocking(ch_, buf, sizeof buf, 1); // stderr of the shell
      if (e > 0) {
        Deliver(buf, e);
        continue;
      }
      break;
    }
    if (ssh_channel_is_eof(ch_) || ssh_channel_is_closed(ch_)) {
      why = "the host closed the session";
      return false;
    }
    return true;
  }

  bool proto_Input(std::string& why) override { return Drain(why); }
  bool proto_Pending() override { return ch_ && ssh_channel_poll(ch_, 0) > 0; }
  bool proto_Send(const unsigned char* p, size_t n) override {
    while (n) {
      int w = ssh_channel_write(ch_, p, (uint32_t)n);
      if (w <= 0)
        return false;
      p += w;
      n -= w;
    }
    return true;
  }
  void proto_Break() override { ssh_channel_request_send_break(ch_, 500); }
  void proto_Resize() override {
    int c, r;
    QuerySize(&c, &r);
    ssh_channel_change_pty_size(ch_, c, r);
  }
  void proto_End() override {
    ForgetCallPassword();
    if (ch_) {
      ssh_channel_free(ch_);
      ch_ = nullptr;
    }
    if (s_) {
      ssh_disconnect(s_);
      ssh_free(s_); // the socket is ours: NETDEV closes it
      s_ = nullptr;
    }
  }
  void proto_Status(std::string& out) override {
    std::lock_guard<std::mutex> g(infoMx_);
    out += "  user " + user_ + ", host key " + fingerprint_ + (authVia_.empty() ? "" : ", logged in by " + authVia_) + "\r\n";
  }
  std::vector<std::string> proto_MenuItems() override { return {"Show the Host &Key"}; }
  void proto_MenuCommand(int) override {
    std::string text;
    {
      std::lock_guard<std::mutex> g(infoMx_);
      text = fingerprint_.empty() ? "Secure Shell: not connected"
                                  : "Secure Shell: the host key of " + HostLabel() + " is " + fingerprint_;
    }
    dv_ShowInfo(host_, text.c_str());
  }
  bool proto_Control(const std::string& verb, const std::string&, std::string& reply) override {
    if (verb == "FINGERPRINT") {
      std::lock_guard<std::mutex> g(infoMx_);
      reply = fingerprint_.empty() ? "ERROR: not connected" : fingerprint_;
      return true;
    }
    return false;
  }

private:
  ssh_session s_ = nullptr;
  ssh_channel ch_ = nullptr;
  std::string user_, knownHosts_, fingerprint_, authVia_;
  bool callPasswordUsed_ = false; // worker thread only
  std::mutex infoMx_; // the texts above: written by the worker, read for the status screen
};

SS_EXPORT int dev_Intro(int version, char* names, int* ids) {
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  strcpy(names, "Secure Shell");
  ids[0] = 9;
  return 1;
}

SS_EXPORT SUBSYS_DEV* dev_Initialize(SSHOST** host, int index) {
  if (index != 0)
    return nullptr;
  return new SSHDEV(host);
}

// The settings page's template (the module's dialog 2000 + index).
SS_EXPORT const char* dev_DialogTemplate(int index) {
  static std::string text;
  if (index != 0)
    return nullptr;
  if (text.empty()) {
    SSHDEV probe(nullptr);
    text = dv_PageTemplate(2000 + index, "Secure Shell", probe.page_Fields());
  }
  return text.c_str();
}
