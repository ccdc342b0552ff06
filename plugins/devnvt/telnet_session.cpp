// Telnet protocol state; see telnet_session.h.
#include "telnet_session.h"

#include <libtelnet.h>

#include <cstdio>
#include <vector>

#include "devbase.h"

// More option commands than any honest peer sends in a session: a peer that exceeds it is
// looping (or hostile) and the line is dropped instead of answering for ever.
// Subnegotiations count against the same limit.
static const long MAX_NEGOTIATIONS = 2000;
// A terminal type asked again and again is answered this often, then no more (the answer
// would always be the same; a peer asking without end gets nothing to loop on).
static const int MAX_TTYPE_ANSWERS = 4;

// Each row holds an option, whether this side may turn it on (WILL or WONT) and whether the peer
// may (DO or DONT). A client lets the host echo but never echoes itself, and offers TTYPE and NAWS
// for its own side only. The -1 row ends the list.
static const telnet_telopt_t clientOpts[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},     {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},  {-1, 0, 0}};
// ECHO is reversed here, and TTYPE and NAWS are absent, so libtelnet refuses them and naws stays
// false in host mode.
static const telnet_telopt_t serverOpts[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},     {-1, 0, 0}};

TELNETSESSION::TELNETSESSION(bool server, SINK toUser, SINK toPeer)
    : server_(server), toUser_(std::move(toUser)), toPeer_(std::move(toPeer)) {
  t_ = telnet_init(server ? serverOpts : clientOpts, (telnet_event_handler_t)&TELNETSESSION::Event, 0, this);
}

TELNETSESSION::~TELNETSESSION() {
  if (t_)
    telnet_free(t_);
}

void TELNETSESSION::Start() {
  // A client opens with nothing; libtelnet answers the host's requests from clientOpts.
  if (!server_)
    return;
  // In host mode this side echoes and runs in character mode.
  telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_SGA);
}

void TELNETSESSION::Event(telnet_t*, void* ev, void* user) { ((TELNETSESSION*)user)->OnEvent(ev); }

void TELNETSESSION::OnEvent(void* e) {
  telnet_event_t* ev = (telnet_event_t*)e;
  switch (ev->type) {
  case TELNET_EV_DATA: {
    const unsigned char* p = (const unsigned char*)ev->data.buffer;
    size_t n = ev->data.size;
    // Binary data passes unchanged. Clearing lastCr_ keeps a CR seen before the switch from
    // swallowing a NUL after it.
    if (rxBinary) {
      lastCr_ = false;
      toUser_(p, n);
      break;
    }
    std::vector<unsigned char> out;
    out.reserve(n);
    for (size_t i = 0; i < n; i++) {
      // lastCr_ outlives the call because CR and NUL may arrive in separate reads: "a CR" then
      // "NUL b" delivers "a CR" and then "b".
      if (lastCr_ && p[i] == 0) {
        lastCr_ = false;
        continue;
      }
      lastCr_ = p[i] == '\r';
      out.push_back(p[i]);
    }
    if (!out.empty())
      toUser_(out.data(), out.size());
    break;
  }
  // libtelnet sends all its output through this event, so toPeer_ also runs inside Input when a
  // request is answered.
  case TELNET_EV_SEND:
    toPeer_((const unsigned char*)ev->data.buffer, ev->data.size);
    break;
  case TELNET_EV_WILL:
  case TELNET_EV_WONT:
  case TELNET_EV_DO:
  case TELNET_EV_DONT: {
    CountNegotiation();
    bool on = ev->type == TELNET_EV_WILL || ev->type == TELNET_EV_DO;
    int opt = ev->neg.telopt;
    // WILL and WONT describe the peer's side, DO and DONT this side, which is why BINARY needs a
    // flag for each direction.
    if (ev->type == TELNET_EV_WILL || ev->type == TELNET_EV_WONT) {
      if (opt == TELNET_TELOPT_BINARY)
        rxBinary = on;
      else if (opt == TELNET_TELOPT_ECHO)
        remoteEcho = on;
      else if (opt == TELNET_TELOPT_SGA)
        sga = on;
    } else {
      if (opt == TELNET_TELOPT_BINARY)
        txBinary = on;
      else if (opt == TELNET_TELOPT_NAWS) {
        // The size stored by earlier SetSize calls goes out now, as it was held back until the
        // peer agreed.
        naws = on;
        if (on)
          SendNaws();
      }
    }
    break;
  }
  case TELNET_EV_SUBNEGOTIATION:
    CountNegotiation();
    break;
  case TELNET_EV_TTYPE:
    if (ev->ttype.cmd == TELNET_TTYPE_SEND && ttypeAnswers_ < MAX_TTYPE_ANSWERS) {
      // The fourth request is logged and still answered; the fifth fails the test above.
      if (++ttypeAnswers_ == MAX_TTYPE_ANSWERS)
        dv_Log("Telnet: terminal type asked %d times, not answered again", MAX_TTYPE_ANSWERS);
      telnet_ttype_is(t_, ttype_.c_str());
    }
    break;
  case TELNET_EV_WARNING:
  case TELNET_EV_ERROR:
    // libtelnet resets its parser after an error and goes on with the next byte.
    if (errors++ < 20)
      dv_Log("Telnet: %s from the peer: %s", ev->type == TELNET_EV_ERROR ? "error" : "warning",
             ev->error.msg ? ev->error.msg : "?");
    break;
  default:
    break;
  }
}

void TELNETSESSION::CountNegotiation() {
  // The 2001st command sets the flag, which is never cleared, so the log line appears once.
  if (++negotiations > MAX_NEGOTIATIONS && !flooded_) {
    flooded_ = true;
    dv_Log("Telnet: the peer sent more than %ld option requests", MAX_NEGOTIATIONS);
  }
}

void TELNETSESSION::Input(const unsigned char* bytes, size_t n) {
  // The flag is tested once per buffer, so the one that crosses the limit is still parsed to its
  // end.
  if (!flooded_)
    telnet_recv(t_, (const char*)bytes, n);
}

void TELNETSESSION::Send(const unsigned char* bytes, size_t n) {
  if (txBinary) {
    telnet_send(t_, (const char*)bytes, n);
    return;
  }
  std::vector<unsigned char> out;
  out.reserve(n + 8);
  for (size_t i = 0; i < n; i++) {
    out.push_back(bytes[i]);
    // CR LF stays as it is, while "a CR b" becomes "a CR NUL b", or "a CR LF b" with crlf_.
    // Testing i + 1 first avoids reading past the buffer.
    if (bytes[i] == '\r' && (i + 1 >= n || bytes[i + 1] != '\n'))
      out.push_back(crlf_ ? '\n' : 0);
  }
  telnet_send(t_, (const char*)out.data(), out.size());
}

void TELNETSESSION::Break() { telnet_iac(t_, TELNET_BREAK); }
void TELNETSESSION::Command(unsigned char cmd) { telnet_iac(t_, cmd); }

void TELNETSESSION::SetSize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  if (naws)
    SendNaws();
}

void TELNETSESSION::SendNaws() {
  // Two bytes each, high byte first: 300 columns go out as 1, 44.
  unsigned char b[4] = {(unsigned char)(cols_ >> 8), (unsigned char)cols_, (unsigned char)(rows_ >> 8),
                        (unsigned char)rows_};
  telnet_subnegotiation(t_, TELNET_TELOPT_NAWS, (const char*)b, 4);
}

std::string TELNETSESSION::Summary() const {
  char s[256];
  snprintf(s, sizeof s, "BINARY in %s out %s, ECHO %s, SGA %s, NAWS %s, TTYPE %s, %ld negotiations",
           rxBinary ? "on" : "off", txBinary ? "on" : "off", remoteEcho ? "remote" : "local",
           sga ? "on" : "off", naws ? "on" : "off", ttype_.c_str(), negotiations);
  return s;
}
