// wait: waiting for host output (one text, one of several, a whole line), the line scripts read
// afterwards, the script's own reply table and the session profile's automatic replies. The
// hooks run on the window thread for every received character.
#pragma once

#include <cstdint>

#define WAITSTRLEN 2051
#define WAIT_LINE 4096
#define WAIT_HISTORY 128
#define REPLY_ENTRIES 32
#define REPLY_TEXT 80
#define AUTOREPLY_HISTORY 47

enum : uint32_t { WAIT_TEXT = 2, WAIT_LINEMODE = 4, WAIT_MUX = 8, WAIT_RAW = 16, WAIT_DDE = 64,
  WAIT_REXX = 128 };

struct SCRIPTWAIT {
  uint32_t mode;
  char texts[WAITSTRLEN];
  int32_t length;                  // single text's length; the longest of several
  char Lastline[WAIT_LINE];
  int32_t LastlineFill;
  char history[2 * WAIT_HISTORY];  // oldest first; the last WAIT_HISTORY count (moved up when full)
  int32_t historyFill;
};
extern SCRIPTWAIT Script;

struct REPLYENTRY {
  int32_t length;                  // 0: free
  char trigger[REPLY_TEXT];
  char reply[REPLY_TEXT];
};
extern REPLYENTRY reply_Table[REPLY_ENTRIES];

// Sets up a wait for 106 (wait), 107 (waitmux) or 108 (waitline/getline); owner 64, 128 or 0.
// Returns 0, or -1 when the texts do not fit.
int wait_Begin(int id, int argc, char** argv, uint32_t owner, int raw);
void wait_End();
// A connect or device command starts (keep) or the script sends to the host (no keep): from the
// start the received text is kept, and the next wait_Begin also matches it.
void wait_KeepReceived(bool keep);
// The match the last wait_Begin found in the kept text (0: none); asked once.
int wait_TakeKept();
// One received character (inSequence: the emulation takes it as part of a control sequence).
// Returns 0 or, for the older language, the match number.
int wait_Hook(int c, bool inSequence = false);
// Copies Lastline; returns its length.
int wait_GetLine(char* buffer, int length);
void wait_SetLine(const char* text);

// The script reply table: no trigger empties it. Returns 0, or 1 after a script error.
int reply_Set(const char* trigger, const char* reply);

// Automatic replies of the session profile, for every received character.
void autoreply_Hook(int c);
void autoreply_Clear();
// Brackets a batch of received characters: the profile's texts are looked at once for the batch
// instead of for every character (they do not change while a batch is read).
void autoreply_BeginBatch();
void autoreply_EndBatch();

// Who is told about a match (the REXX host and the DDE server register themselves).
struct WAITOWNERS {
  void (*rexxMatch)(int match);   // match number from 1
  void (*ddeMatch)(int match);
  void (*scriptMatch)(int match);
  bool (*ddeWaiting)();
  bool (*learning)();             // login recording (no automatic replies then)
  void (*autoReply)(int index);   // an automatic reply fired (null: event 8467 is posted)
};
extern WAITOWNERS wait_Owners;
// Test access: sets whether a script counts as running without starting one.
extern bool (*wait_ScriptRunning)();

// Block forms for a batch of received characters c[0..n), the same as the character hooks one
// after another (inside[i] nonzero: part of a control sequence; null: none is). wait_HookBlock
// returns the first match number for the older language, else 0; autoreply_HookBlock leaves
// characters of control sequences out, as the display path does.
int wait_HookBlock(const unsigned char* c, const unsigned char* inside, int n);
void autoreply_HookBlock(const unsigned char* c, const unsigned char* inside, int n);
// No wait can match and no script reply can fire: characters only move the line and history.
bool wait_HookIsQuiet();

// Matches so far, of any owner (window thread): the receive path gives a woken script its turn.
extern unsigned wait_MatchCount;
