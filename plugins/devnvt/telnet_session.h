// The Telnet protocol state of one connection, without the socket: bytes from the peer go
// in through Input, decoded data and replies come out through the two callbacks. Kept apart
// from the device so that the input path can be fuzzed on its own.
//
// Rules: BINARY, ECHO, SGA, TTYPE and NAWS are negotiated; everything else is refused.
// Outside binary mode a received CR NUL becomes CR, and a CR sent alone goes out as CR NUL
// (or CR LF when crlf is set). A peer that keeps negotiating without end is cut off.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct telnet_t;

class TELNETSESSION {
public:
  typedef std::function<void(const unsigned char*, size_t)> SINK;
  // toUser gets decoded data, toPeer the protocol bytes to write to the socket.
  TELNETSESSION(bool server, SINK toUser, SINK toPeer);
  ~TELNETSESSION();
  void Start();                                       // a server offers its options
  void Input(const unsigned char* bytes, size_t n);   // bytes from the peer
  void Send(const unsigned char* bytes, size_t n);    // user data to the peer
  void Break();
  void Command(unsigned char cmd);                    // IAC and a command byte (IP, AYT ...)
  void SetSize(int cols, int rows);                   // NAWS now (when agreed) and later
  void SetTermType(const std::string& t) { ttype_ = t; }
  void SetCrLf(bool on) { crlf_ = on; }
  bool Flooded() const { return flooded_; }           // the peer exceeded the negotiation limit
  std::string Summary() const;                        // agreed options, for the status screen

  bool txBinary = false, rxBinary = false, remoteEcho = false, sga = false, naws = false;
  long negotiations = 0, errors = 0;

private:
  static void Event(telnet_t* t, void* ev, void* user);
  void OnEvent(void* ev);
  void SendNaws();
  void CountNegotiation(); // an option command or a subnegotiation from the peer

  telnet_t* t_ = nullptr;
  bool server_;
  SINK toUser_, toPeer_;
  std::string ttype_ = "dumb";
  bool crlf_ = false, lastCr_ = false, flooded_ = false;
  int cols_ = 80, rows_ = 24;
  int ttypeAnswers_ = 0;
};
