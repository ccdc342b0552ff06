// devserl.so: the serial port and modem device, id 1 "Serial/Modem".
//
// Options after "[1]": "PORT:SPEED-FRAMING|FLOW|DTRMS", e.g. "/dev/ttyUSB0:115200-8N1|9|250".
//   PORT     any path (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*, a pty); empty means /dev/ttyS0
//   SPEED    bits per second (50 .. 4000000)
//   FRAMING  data bits 5-8, parity N E O M S, stop bits 1 or 2
//   FLOW     bit set: 1 RTS/CTS, 2 XON/XOFF, 4 RTS held off, 8 DTR raised while open
//   DTRMS    how long DTR stays down for a hang-up, in ms
// The modem strings (MdmIni, MdmDial, MdmHangup, MdmAnswerOn/Off, ModemDtrHangup) come from
// the session options. Carrier is DCD; a line that cannot report DCD (a pty) follows the
// modem's CONNECT and NO CARRIER results instead. dev_Control: DTR 0|1, RTS 0|1, BREAK,
// HANGUP, STATE, LINES (modem line states), SEND text (a modem string), CALLINFO|n (dial
// the next calls with the profile's dial command n, 0 to 3). Device menu: Drop
// DTR, Send the Modem Init String, Modem Lines.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "devbase.h"
#include "tev/opts.h"

namespace {

// The defaults match the standard options "38400-8N1|9|250", so a text without the "|FLOW|DTRMS"
// tail still gives a complete setting. Flow 9 is bits 1 and 8: RTS/CTS, with DTR raised while
// open. An empty port stays empty here; Port() puts in DEFAULT_PORT when the name is used.
struct SERIALCFG {
  std::string port;
  long speed = 38400;
  int data = 8;
  char parity = 'N';
  int stop = 1;
  int flow = 9;
  int dtrms = 250;
};

const char* DEFAULT_PORT = "/dev/ttyS0";

// Reads the text after "[1]". On failure *err says why, but *c may already hold the new port or
// speed, so callers must drop it.
bool ParseSerial(const char* text, SERIALCFG* c, std::string* err) {
  std::string s(text);
  std::string head = s.substr(0, s.find('|'));
  // The last colon divides port and speed, so a port path may contain colons itself. A '|' cannot
  // be part of the path, because the first one ends the head.
  size_t colon = head.rfind(':');
  if (colon == std::string::npos) {
    *err = "no \":speed\" in \"" + head + "\"";
    return false;
  }
  c->port = head.substr(0, colon);
  char parity = 0;
  long speed = 0;
  int data = 0, stop = 0, used = 0;
  std::string line = head.substr(colon + 1);
  // %n records how many characters were used, which catches trailing text: "38400-8N1" uses all 9
  // and passes, while "38400-8N1x" also yields four values but leaves one character over.
  if (sscanf(line.c_str(), "%ld-%1d%c%1d%n", &speed, &data, &parity, &stop, &used) != 4 ||
      used != (int)line.size()) {
    *err = "bad line settings \"" + line + "\" (want e.g. 38400-8N1)";
    return false;
  }
  parity = (char)toupper((unsigned char)parity);
  if (speed < 50 || speed > 4000000 || data < 5 || data > 8 || (stop != 1 && stop != 2) ||
      !strchr("NEOMS", parity)) {
    *err = "bad line settings \"" + line + "\"";
    return false;
  }
  c->speed = speed;
  c->data = data;
  c->parity = parity;
  c->stop = stop;
  size_t bar = s.find('|');
  if (bar != std::string::npos) {
    std::string rest = s.substr(bar + 1);
    int flow = 9, dtrms = 250;
    // The second number may be missing: "9" gives n = 1 and a 250 ms drop, "9|500" gives n = 2 and
    // 500 ms.
    int n = sscanf(rest.c_str(), "%d|%d", &flow, &dtrms);
    if (n < 1 || flow < 0 || flow > 15 || dtrms < 0 || dtrms > 10000) {
      *err = "bad flow or hang-up settings \"" + rest + "\"";
      return false;
    }
    c->flow = flow;
    c->dtrms = n >= 2 ? dtrms : 250;
  }
  return true;
}

// Maps a plain bit rate to the termios constant. Zero means the rate is not in the table;
// ParseSerial checks just the range, so 12345 is accepted there and refused later by Apply.
speed_t SpeedConst(long bps) {
  static const struct { long bps; speed_t c; } t[] = {
      {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
      {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
      {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
      {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
      {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
      {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000}};
  for (auto& e : t)
    if (e.bps == bps)
      return e.c;
  return 0;
}

} // namespace

// One serial port. dev_Read waits in poll under readM_, output goes out under writeM_, and m_
// covers changes of fd_ and cfg_. A port that is closed has fd_ below 0; one that went away while
// open has vanished_ set and keeps its descriptor until dev_Close. Most methods test both before
// they touch the line. Where both readM_ and m_ are needed, readM_ is taken first.
class SERIALDEV : public SUBSYS_DEV, public DVPAGEOWNER {
public:
  // A null host is allowed: dev_DialogTemplate builds such an object just to ask for its fields.
  // The eventfd is non-blocking so that dev_Close can empty it without getting stuck.
  explicit SERIALDEV(SSHOST** host) : host_(host ? *host : nullptr) {
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::string err;
    ParseSerial(":38400-8N1|9|250", &cfg_, &err);
  }
  ~SERIALDEV() override {
    // Must come before wake_ is closed, since dev_Close writes to it to get the reader out of
    // poll.
    dev_Close();
    close(wake_);
  }

  // Parses into a local copy first, so a refused text leaves the current settings untouched. Takes
  // m_, which is not recursive: never call it with m_ held.
  void dev_SetOpts(const char* options) override {
    const char* p = dv_AfterId(options, 1);
    SERIALCFG c;
    std::string err;
    if (!p || !ParseSerial(p, &c, &err)) {
      dv_Log("Serial/Modem: options \"%s\" refused: %s", options ? options : "", p ? err.c_str() : "not ours");
      return;
    }
    std::lock_guard<std::mutex> g(m_);
    // Has to be worked out before cfg_ is overwritten, as it compares the new port name with the
    // old one. With the same port, the new line settings are applied to the open descriptor at
    // once.
    bool reopen = fd_ >= 0 && c.port != cfg_.port;
    cfg_ = c;
    if (fd_ >= 0 && !reopen)
      Apply();
    else if (reopen)
      dv_Log("Serial/Modem: the port changes with the next open");
  }
  void dev_QueryOpts(char* buffer) override {
    std::lock_guard<std::mutex> g(m_);
    snprintf(buffer, SS_DEVOPTS_MAX, "[1]%s:%ld-%d%c%d|%d|%d", cfg_.port.c_str(), cfg_.speed, cfg_.data,
             cfg_.parity, cfg_.stop, cfg_.flow, cfg_.dtrms);
  }
  void dev_QueryStdOpts(char* buffer) override { snprintf(buffer, SS_DEVOPTS_MAX, "[1]:38400-8N1|9|250"); }
  void dev_QueryInfo(char* buffer) override {
    snprintf(buffer, 128, "%s %ld-%d%c%d%s", Port(), cfg_.speed, cfg_.data, cfg_.parity, cfg_.stop,
             fd_ < 0 ? " (closed)" : "");
  }
  SS_DLGPROC dev_SettingsDlg(char* options) override {
    pageBuffer = options;
    return dv_PageProc;
  }

  // The order of these five fields is shared with page_Values and page_Compose, which go by
  // position; change all three together.
  std::vector<DVFIELD> page_Fields() override {
    return {{"Port (empty: /dev/ttyS0)", ""}, {"Speed in bits per second", "speed"},
            {"Data bits, parity, stop bits (8N1)", "framing"},
            {"Flow: 1 RTS/CTS, 2 XON/XOFF, 4 RTS off, 8 DTR on", "flow"},
            {"DTR drop for hang-up in ms", "dtrms"}};
  }
  // Shows the current settings when the given options belong to another device or do not parse, so
  // the page is filled in either case.
  std::vector<std::string> page_Values(const char* options) override {
    SERIALCFG c;
    std::string err;
    const char* p = dv_AfterId(options, 1);
    if (!p || !ParseSerial(p, &c, &err)) {
      std::lock_guard<std::mutex> g(m_);
      c = cfg_;
    }
    return {c.port, std::to_string(c.speed), std::to_string(c.data) + c.parity + std::to_string(c.stop),
            std::to_string(c.flow), std::to_string(c.dtrms)};
  }
  bool page_Compose(const std::vector<std::string>& v, std::string& options, std::string& error) override {
    if (v.size() != 5) {
      error = "the page has the wrong number of fields";
      return false;
    }
    // A '|' in the port name would end the port part early when the options are parsed again.
    if (v[0].find_first_of("|\t\r\n") != std::string::npos) {
      error = "bad port name";
      return false;
    }
    // Example: "/dev/ttyUSB0", "115200", "8N1", "9", "250" become "/dev/ttyUSB0:115200-8N1|9|250".
    // ParseSerial then checks the result, so the page follows the same rules as typed options.
    std::string text = v[0] + ":" + v[1] + "-" + v[2] + "|" + v[3] + "|" + v[4];
    SERIALCFG c;
    if (!ParseSerial(text.c_str(), &c, &error))
      return false;
    options = "[1]" + text;
    // ">=" leaves room for the terminating zero in a buffer of SS_DEVOPTS_MAX bytes.
    if (options.size() >= SS_DEVOPTS_MAX) {
      error = "the port name is too long";
      return false;
    }
    return true;
  }

  // Returns 0 on success, else an errno value or 1. The options are set before m_ is taken,
  // because dev_SetOpts locks it too; options that are not for id 1 are replaced by the standard
  // ones.
  int dev_Open(const char* options) override {
    dev_Close();
    char std[SS_DEVOPTS_MAX];
    if (options && dv_AfterId(options, 1))
      dev_SetOpts(options);
    else {
      dev_QueryStdOpts(std);
      dev_SetOpts(std);
    }
    const char* port = Port();
    // O_NONBLOCK keeps open() from waiting for carrier, and it stays on: dev_Read and WriteRaw
    // wait with poll and handle EAGAIN. O_NOCTTY stops the port from becoming the controlling
    // terminal of the process.
    int fd = open(port, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      std::string msg = std::string("Serial/Modem: cannot open ") + port + ": " +
                        (e == ENOENT ? "no such port" : e == EBUSY ? "the port is busy" : strerror(e));
      dv_ShowError(host_, msg.c_str());
      return e ? e : 1;
    }
    // One user of a port at a time, among programs that lock (flock) it too.
    if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
      close(fd);
      dv_ShowError(host_, (std::string("Serial/Modem: cannot open ") + port + ": the port is busy (in use by another program)").c_str());
      return EBUSY;
    }
    if (!isatty(fd)) {
      close(fd);
      dv_ShowError(host_, (std::string("Serial/Modem: ") + port + " is not a serial port").c_str());
      return ENOTTY;
    }
    std::lock_guard<std::mutex> g(m_);
    fd_ = fd;
    vanished_ = false;
    softCarrier_ = false;
    if (!Apply()) {
      close(fd_);
      fd_ = -1;
      return EINVAL;
    }
    // The results are ignored because a pty has no modem lines and must still open. With flow 9,
    // bit 8 raises DTR and the clear bit 4 raises RTS.
    SetLine(TIOCM_DTR, cfg_.flow & 8);
    SetLine(TIOCM_RTS, !(cfg_.flow & 4));
    // After an earlier close this flag is still set and makes dev_Read return -1, so it is cleared
    // once the line is set up.
    closing_ = false;
    rxTotal_ = txTotal_ = 0;
    dv_Log("Serial/Modem: open %s", port);
    return 0;
  }

  // Closing takes three steps: set closing_, wake the reader, then take readM_, which the reader
  // holds for the whole of dev_Read. Closing the descriptor earlier could let its number be reused
  // while read() still has it. A second call finds fd_ below 0 and returns.
  void dev_Close() override {
    {
      std::lock_guard<std::mutex> g(m_);
      if (fd_ < 0)
        return;
      closing_ = true;
    }
    uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
    }
    // The reader leaves poll at once; wait until it is out of read() before closing.
    std::lock_guard<std::mutex> r(readM_);
    std::lock_guard<std::mutex> g(m_);
    close(fd_);
    fd_ = -1;
    uint64_t v;
    // Empties the eventfd; a count left in it would make the first poll after the next open report
    // a close. The loop ends when the non-blocking read finds nothing.
    while (read(wake_, &v, sizeof v) > 0) {
    }
    dv_Log("Serial/Modem: closed");
  }

  int dev_NumAvail() override {
    int n = 0;
    // The leftover of the "is gone" text counts as waiting input, even though the port itself has
    // nothing more to give.
    if (noticeLen_ > 0)
      return noticeLen_;
    if (fd_ < 0 || vanished_ || ioctl(fd_, FIONREAD, &n) < 0)
      return 0;
    return n;
  }
  int dev_QueryCarrier() override {
    if (fd_ < 0 || vanished_)
      return 0;
    int st = 0;
    // If TIOCMGET works, DCD decides alone. The state followed by ScanResults counts just where
    // the call fails, as on a pty.
    if (ioctl(fd_, TIOCMGET, &st) == 0)
      return (st & TIOCM_CD) ? 1 : 0;
    return softCarrier_ ? 1 : 0;
  }
  long dev_QueryBaud() override { return cfg_.speed; }

  // Appends to the text already in the buffer, which must be zero-terminated and 4096 bytes long;
  // what does not fit is cut off.
  void dev_StatusText(char* buffer) override {
    std::string s = "SERIAL: " + std::string(Port()) + (fd_ < 0 ? " closed" : vanished_ ? " gone" : " open") + "\r\n";
    char line[256];
    snprintf(line, sizeof line, "  %ld bps, %d%c%d, flow %s%s, DTR drop %d ms\r\n  %s\r\n  received %ld, sent %ld bytes\r\n",
             cfg_.speed, cfg_.data, cfg_.parity, cfg_.stop, (cfg_.flow & 1) ? "RTS/CTS " : "",
             (cfg_.flow & 2) ? "XON/XOFF" : (cfg_.flow & 1) ? "" : "none", cfg_.dtrms, Lines().c_str(),
             (long)rxTotal_, (long)txTotal_);
    s += line;
    size_t have = strlen(buffer);
    if (have < 4095)
      snprintf(buffer + have, 4096 - have, "%s", s.c_str());
  }

  void dev_SendBreak() override {
    if (fd_ >= 0 && !vanished_)
      tcsendbreak(fd_, 0);
  }

  void dev_Write(const unsigned char* bytes, int count) override {
    std::lock_guard<std::mutex> w(writeM_);
    WriteRaw(bytes, count);
  }

  // *count is the buffer size on entry and the number of bytes on return. Blocks until there is
  // data or the port is closed; -1 with a count of 0 means closed. A lost port is not an error
  // here: its message is delivered as ordinary input with result 0.
  int dev_Read(unsigned char* buffer, int* count) override {
    std::lock_guard<std::mutex> r(readM_);
    if (!notice_.empty() && *count > 0 && !closing_) {
      size_t len = notice_.size() < (size_t)*count ? notice_.size() : (size_t)*count;
      memcpy(buffer, notice_.data(), len);
      notice_.erase(0, len);
      noticeLen_ = (int)notice_.size();
      *count = (int)len;
      return 0;
    }
    while (true) {
      int fd = fd_;
      if (fd < 0 || closing_) {
        *count = 0;
        return -1;
      }
      pollfd pf[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
      // A vanished port is not polled again: only close ends the wait.
      int n = poll(vanished_ ? pf + 1 : pf, vanished_ ? 1 : 2, -1);
      if (n < 0 && errno == EINTR)
        continue;
      if (closing_ || (vanished_ ? pf[1].revents : pf[1].revents)) {
        *count = 0;
        return -1;
      }
      // POLLHUP and POLLERR go to read() as well, since its result tells whether data is still
      // left or the device has gone.
      if (pf[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t r = read(fd, buffer, *count);
        if (r > 0) {
          rxTotal_ += r;
          ScanResults(buffer, r);
          *count = (int)r;
          return 0;
        }
        if (r < 0 && (errno == EAGAIN || errno == EINTR))
          continue;
        // EIO or end of file: the device went away (unplugged, or the pty's other side closed).
        vanished_ = true;
        softCarrier_ = false;
        std::string msg = std::string("\r\nNO CARRIER (serial port ") + Port() + " is gone: " +
                          (r < 0 ? strerror(errno) : "end of file") + ")\r\n";
        dv_Log("Serial/Modem: %s", msg.c_str() + 2);
        // The reader's buffer may be shorter than the message. With room for 20 bytes, the first
        // 20 go out now and the rest waits in notice_ for the branch at the top of dev_Read.
        size_t len = msg.size() < (size_t)*count ? msg.size() : (size_t)*count;
        memcpy(buffer, msg.data(), len);
        notice_ = msg.substr(len); // the rest goes out with the next reads
        noticeLen_ = (int)notice_.size();
        *count = (int)len;
        return 0;
      }
    }
  }

  // Returns 1 once the command has been handed to the modem, which does not mean a connection.
  // Anything after a tab in the number is dropped: "555<tab>x" dials 555.
  int dev_Dial(const char* number) override {
    if (fd_ < 0 || vanished_)
      return 0;
    std::string num = number ? number : "";
    size_t tab = num.find('\t');
    if (tab != std::string::npos)
      num.erase(tab);
    // The call's dial command (CALLINFO|n), else the first; an empty one falls back to it.
    int t = dialType_ >= 0 && dialType_ < OPTS_MDMDIALS ? dialType_.load() : 0;
    const OPTS* o = host_ ? host_->opts : nullptr;
    // Takes the chosen dial command, else the first, else the built-in one. A command with "^#"
    // has the number put in at that place; one without gets the number and a carriage return added
    // at the end.
    const char* dial = o && o->MdmDial[t][0] ? o->MdmDial[t] : o && o->MdmDial[0][0] ? o->MdmDial[0] : "ATDT ^#^M";
    std::string cmd = strstr(dial, "^#") ? dv_ExpandModemString(dial, num.c_str())
                                         : dv_ExpandModemString(dial) + num + "\r";
    SendModem(cmd);
    return 1;
  }

  int dev_InitDevice(int userAsked) override {
    if (fd_ < 0 || vanished_)
      return 0;
    const OPTS* o = host_ ? host_->opts : nullptr;
    if (!o || !o->MdmIni[0])
      return 1;
    // With carrier on, the modem is passing data, so the string would reach the other side instead
    // of the modem. ModemInitCD or a request from the menu overrides this.
    if (dev_QueryCarrier() == 1 && !o->ModemInitCD && !userAsked) {
      dv_Log("Serial/Modem: carrier is on, the modem is not initialised");
      return 1;
    }
    SendModem(dv_ExpandModemString(o->MdmIni));
    return 1;
  }

  // Drops DTR when the options say so or there are no options; otherwise sends the hang-up string
  // if one is set. The followed carrier is cleared here too, so that it does not depend on a NO
  // CARRIER result.
  void dev_Hangup() override {
    if (fd_ < 0 || vanished_)
      return;
    const OPTS* o = host_ ? host_->opts : nullptr;
    if (!o || o->ModemDtrHangup) {
      DropDtr();
    } else if (o->MdmHangup[0]) {
      SendModem(dv_ExpandModemString(o->MdmHangup));
    }
    softCarrier_ = false;
  }

  int dev_AcceptCalls(int on) override {
    if (fd_ < 0 || vanished_)
      return on ? 0 : 1;
    const OPTS* o = host_ ? host_->opts : nullptr;
    // Without a host the standard commands apply: register S0 is the number of rings before the
    // modem answers, and 0 turns answering off.
    const char* s = o ? (on ? o->MdmAnswerOn : o->MdmAnswerOff) : (on ? "ATS0=1^M" : "ATS0=0^M");
    if (s[0])
      SendModem(dv_ExpandModemString(s));
    return 1;
  }

  void dev_BeginTransfer(int) override {}
  void dev_EndTransfer() override {}
  void dev_FillMenu(void* submenu, int pos) override {
    dv_FillMenu(submenu, pos, {"&Drop DTR (hang up)", "Send the Modem &Init String", "Modem &Lines..."});
  }
  void dev_MenuCommand(int id) override {
    if (fd_ < 0 || vanished_)
      return;
    // The ids count up from DEV_MENUCMD_FIRST in the order of the items in dev_FillMenu.
    if (id == DEV_MENUCMD_FIRST)
      DropDtr();
    else if (id == DEV_MENUCMD_FIRST + 1)
      dev_InitDevice(1);
    else if (id == DEV_MENUCMD_FIRST + 2)
      dv_ShowInfo(host_, ("Serial/Modem " + std::string(Port()) + ": " + Lines()).c_str());
  }
  int dev_ProcessKey(const KEYEVENT*) override { return 0; }

  void dev_Control(const char* command, char* result, int size) override {
    std::string cmd = command ? command : "";
    size_t sp = cmd.find(' ');
    // The verb ends at the first space and is upper-cased, while the arguments keep their case for
    // SEND: "dtr 0" gives "DTR" and "0". Without a space the whole text is the verb.
    std::string verb = cmd.substr(0, sp), args = sp == std::string::npos ? "" : cmd.substr(sp + 1);
    for (auto& c : verb)
      c = (char)toupper((unsigned char)c);
    std::string reply = "OK";
    if (fd_ < 0 && verb != "STATE")
      reply = "ERROR: the port is not open";
    else if (verb == "DTR" || verb == "RTS") {
      if (args != "0" && args != "1")
        reply = "ERROR: " + verb + " wants 0 or 1";
      else if (!SetLine(verb == "DTR" ? TIOCM_DTR : TIOCM_RTS, args == "1"))
        reply = "ERROR: the port has no modem control lines";
    } else if (verb == "BREAK")
      dev_SendBreak();
    else if (verb == "HANGUP")
      dev_Hangup();
    else if (verb == "STATE")
      reply = fd_ < 0 ? "CLOSED" : vanished_ ? "GONE" : dev_QueryCarrier() == 1 ? "CONNECTED" : "IDLE";
    else if (verb == "LINES")
      reply = Lines();
    else if (verb == "SEND")
      SendModem(dv_ExpandModemString(args.c_str()));
    else if (verb == "SIZE")
      ;
    else if (verb.rfind("CALLINFO|", 0) == 0) { // the dial command of the next call: 0..3
      // The number follows a '|', not a space, so it is still part of the verb: "CALLINFO|" is 9
      // characters long, and "CALLINFO|2" leaves "2". The choice stays in force until it is
      // changed.
      int t = atoi(verb.c_str() + 9);
      if (t < 0 || t >= OPTS_MDMDIALS)
        reply = "ERROR: dial type 0 to 3";
      else
        dialType_ = t;
    }
    else
      reply = "ERROR: unknown command";
    if (result && size > 0)
      snprintf(result, size, "%s", reply.c_str());
  }

  int dev_CancelConnect() override {
    // A dial in progress ends with any character sent to the modem.
    if (fd_ >= 0 && !vanished_ && !softCarrier_ && dev_QueryCarrier() != 1)
      WriteRaw((const unsigned char*)"\r", 1);
    return 1;
  }

private:
  const char* Port() const { return cfg_.port.empty() ? DEFAULT_PORT : cfg_.port.c_str(); }

  // Writes cfg_ to the open line. Callers hold m_ and have a valid fd_, so it must not lock m_
  // itself.
  bool Apply() {
    termios t;
    if (tcgetattr(fd_, &t) < 0) {
      dv_ShowError(host_, (std::string("Serial/Modem: cannot read the line settings of ") + Port() + ": " + strerror(errno)).c_str());
      return false;
    }
    cfmakeraw(&t);
    speed_t sp = SpeedConst(cfg_.speed);
    if (!sp) {
      dv_ShowError(host_, ("Serial/Modem: the speed " + std::to_string(cfg_.speed) + " is not supported").c_str());
      return false;
    }
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
    // Clears each bit that the settings control before setting the chosen ones; otherwise a change
    // from 8E2 to 8N1 would leave the parity and second stop bit on.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL makes the driver ignore carrier, so the line can be used to command a modem that is
    // not connected. HUPCL lowers DTR at the last close.
    t.c_cflag |= CREAD | CLOCAL | HUPCL;
    t.c_cflag |= cfg_.data == 5 ? CS5 : cfg_.data == 6 ? CS6 : cfg_.data == 7 ? CS7 : CS8;
    if (cfg_.parity == 'E')
      t.c_cflag |= PARENB;
    else if (cfg_.parity == 'O')
      t.c_cflag |= PARENB | PARODD;
    else if (cfg_.parity == 'M')
      t.c_cflag |= PARENB | PARODD | CMSPAR;
    else if (cfg_.parity == 'S')
      t.c_cflag |= PARENB | CMSPAR;
    if (cfg_.stop == 2)
      t.c_cflag |= CSTOPB;
    if (cfg_.flow & 1)
      t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (cfg_.flow & 2)
      t.c_iflag |= IXON | IXOFF;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) < 0) {
      dv_ShowError(host_, (std::string("Serial/Modem: cannot set the line of ") + Port() + ": " + strerror(errno)).c_str());
      return false;
    }
    return true;
  }

  bool SetLine(int bit, bool on) {
    if (fd_ < 0)
      return false;
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
  }

  std::string Lines() {
    int st = 0;
    if (fd_ < 0 || ioctl(fd_, TIOCMGET, &st) < 0)
      return std::string("no modem lines; carrier from modem results: ") + (softCarrier_ ? "on" : "off");
    char s[96];
    snprintf(s, sizeof s, "DCD=%d DSR=%d CTS=%d RI=%d DTR=%d RTS=%d", !!(st & TIOCM_CD), !!(st & TIOCM_DSR),
             !!(st & TIOCM_CTS), !!(st & TIOCM_RI), !!(st & TIOCM_DTR), !!(st & TIOCM_RTS));
    return s;
  }

  // Writes all bytes; a line held by flow control for 10 s drops the rest instead of hanging.
  void WriteRaw(const unsigned char* p, int n) {
    int fd = fd_;
    // Partial writes are normal on a non-blocking line, so the loop goes on from where the last
    // one stopped. The 10 s wait starts afresh after each write that gets through.
    while (n > 0 && fd >= 0 && !vanished_) {
      ssize_t w = write(fd, p, n);
      if (w > 0) {
        p += w;
        n -= (int)w;
        txTotal_ += w;
        continue;
      }
      if (w < 0 && errno == EINTR)
        continue;
      if (w < 0 && errno == EAGAIN) {
        pollfd pf{fd, POLLOUT, 0};
        if (poll(&pf, 1, 10000) > 0)
          continue;
        dv_Log("Serial/Modem: the line takes no data for 10 s (flow control?); %d bytes dropped", n);
      } else
        dv_Log("Serial/Modem: write failed: %s", strerror(errno));
      return;
    }
  }

  // Modem strings go out byte by byte; 0xFF marks a 370 ms pause (the guard time of "+++").
  void SendModem(const std::string& s) {
    // Held for the whole string, pauses included, so that dev_Write cannot put typed text into the
    // middle of a command. The bytes go through WriteRaw because dev_Write would lock writeM_
    // again and hang.
    std::lock_guard<std::mutex> w(writeM_);
    for (unsigned char c : s) {
      if (fd_ < 0 || closing_)
        return;
      if (c == 0xFF) {
        // The pause has to count from the moment the earlier bytes have left the port, not from
        // when they were queued. Three pauses in a row make 1110 ms, just over the usual guard
        // time of one second.
        tcdrain(fd_);
        usleep(370000);
      } else
        WriteRaw(&c, 1);
    }
  }

  // Blocks for dtrms milliseconds. Callers check that the port is open.
  void DropDtr() {
    int bit = TIOCM_DTR;
    if (ioctl(fd_, TIOCMBIC, &bit) == 0) {
      usleep(cfg_.dtrms * 1000);
      ioctl(fd_, TIOCMBIS, &bit);
      return;
    }
    // No modem control lines: speed 0 is the portable way to say "hang up".
    termios t, saved;
    if (tcgetattr(fd_, &saved) < 0)
      return;
    t = saved;
    cfsetospeed(&t, B0);
    cfsetispeed(&t, B0);
    tcsetattr(fd_, TCSANOW, &t);
    usleep(cfg_.dtrms * 1000);
    tcsetattr(fd_, TCSANOW, &saved);
  }

  // Follows CONNECT and NO CARRIER result lines for lines that cannot report DCD.
  void ScanResults(const unsigned char* p, ssize_t n) {
    // A result line may be split over several reads, so the unfinished part is kept in
    // resultLine_. "CONNECT 9600" counts by its beginning, but "NO CARRIER" must be the whole
    // line. The line feed after a carriage return just ends an empty line.
    for (ssize_t i = 0; i < n; i++) {
      char c = (char)p[i];
      if (c == '\r' || c == '\n') {
        if (resultLine_.rfind("CONNECT", 0) == 0)
          softCarrier_ = true;
        else if (resultLine_ == "NO CARRIER")
          softCarrier_ = false;
        // Lines keep at most their first 40 characters, which bounds the memory used by long
        // session output and is enough for both comparisons.
        resultLine_.clear();
      } else if (resultLine_.size() < 40)
        resultLine_ += c;
    }
  }

  SSHOST* host_;
  SERIALCFG cfg_;
  std::atomic<int> fd_{-1};
  int wake_ = -1;
  std::atomic<bool> closing_{false}, vanished_{false}, softCarrier_{false};
  std::atomic<int> dialType_{0};  // CALLINFO: which of the profile's four dial commands
  std::mutex m_, readM_, writeM_;
  std::string resultLine_;
  std::string notice_;            // rest of the "port is gone" text, read by the reader only
  // Copy of notice_.size() that dev_NumAvail can read without readM_, which dev_Read may hold for
  // as long as it waits. Update it with each change of notice_.
  std::atomic<int> noticeLen_{0};
  std::atomic<long> rxTotal_{0}, txTotal_{0};
};

SS_EXPORT int dev_Intro(int version, char* names, int* ids) {
  // A host with another interface version gets id -1 and a count of 0, so no device is offered.
  if (version != SS_INTERFACE_VERSION) {
    ids[0] = -1;
    return 0;
  }
  strcpy(names, "Serial/Modem");
  ids[0] = 1;
  return 1;
}

SS_EXPORT SUBSYS_DEV* dev_Initialize(SSHOST** host, int index) {
  if (index != 0)
    return nullptr;
  return new SERIALDEV(host);
}

// The settings page's template (the module's dialog 2000 + index).
SS_EXPORT const char* dev_DialogTemplate(int index) {
  // Static, so the returned pointer stays valid after the call; the text is built once, on the
  // first request.
  static std::string text;
  if (index != 0)
    return nullptr;
  if (text.empty()) {
    // A temporary device without a host or an open port, needed just for its field list; its
    // destructor closes the eventfd again.
    SERIALDEV probe(nullptr);
    text = dv_PageTemplate(2000 + index, "Serial/Modem", probe.page_Fields());
  }
  return text.c_str();
}
