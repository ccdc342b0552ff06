// Waiting for host output, script replies and the profile's automatic replies.
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "comm/io.h"
#include "core/caret.h"
#include "core/term.h"
#include "script/cmd.h"
#include "script/wait.h"
#include "tev/opts.h"

SCRIPTWAIT Script;
REPLYENTRY reply_Table[REPLY_ENTRIES];
WAITOWNERS wait_Owners;

static bool wait_DefaultRunning() { return term_Flags.scriptRunning; }
bool (*wait_ScriptRunning)() = wait_DefaultRunning;
unsigned wait_MatchCount = 0;

// The history buffer is larger than the history so that it moves up once per many characters.
static struct {
  char history[4 * AUTOREPLY_HISTORY];
  int fill;
  int previous;
  bool inBatch;
  bool armed;   // in a batch: some automatic reply text is set
} AutoReply;

// Caret-expands into out; returns the expanded length.
static int wait_Expand(const char* text, char* out, size_t size) {
  snprintf(out, size, "%s", text ? text : "");
  return (int)msc_ExpandCarets(out, size);
}

// What arrives while a connect or device command runs (a login prompt, often) comes before the
// script can wait for it: from the command's start the history holds only new text, and the
// next wait also looks at it. Sending to the host drops it, so a stale prompt never answers.
static struct {
  bool armed;
  int match;   // found in the kept text by the last wait_Begin
} Kept;

void wait_KeepReceived(bool keep) {
  if (keep && !Kept.armed) Script.historyFill = 0; // a second command (device, then dial) adds to it
  Kept.armed = keep;
}

int wait_TakeKept() {
  int m = Kept.match;
  Kept.match = 0;
  return m;
}

// Runs the kept text through the wait as the hook would have; the match number (0: none), with
// the line up to the match in Lastline.
static int wait_MatchKept() {
  const char* h = Script.history;
  int n = Script.historyFill < (int)sizeof Script.history ? Script.historyFill : (int)sizeof Script.history;
  int fill = 0;
  for (int end = 0; end < n; end++) {
    int c = (unsigned char)h[end];
    bool eol = c == 13 || c == 10;
    if (!eol) {
      if (c == 8) {
        if (fill > 0) fill--;
      } else {
        if (fill >= WAIT_LINE - 1) {
          memmove(Script.Lastline, Script.Lastline + 1, WAIT_LINE - 2);
          fill = WAIT_LINE - 2;
        }
        Script.Lastline[fill++] = (char)c;
      }
    }
    Script.Lastline[fill] = 0;
    int seen = end + 1;
    auto endsWith = [&](const char* t, int len) {
      return len > 0 && len <= WAIT_HISTORY && len <= seen && memcmp(h + seen - len, t, (size_t)len) == 0;
    };
    int match = 0;
    if (Script.mode & WAIT_LINEMODE) {
      if (eol && fill > 0) match = 1;
    } else if (Script.mode & WAIT_TEXT) {
      if (endsWith(Script.texts, Script.length)) match = 1;
    } else if (Script.mode & WAIT_MUX) {
      int k = 1;
      for (const char* t = Script.texts; *t && t < Script.texts + WAITSTRLEN; t += strlen(t) + 1, k++)
        if (endsWith(t, (int)strlen(t))) { match = k; break; }
    }
    if (match) {
      Script.LastlineFill = fill;
      return match;
    }
    if (eol) fill = 0;
  }
  Script.Lastline[0] = 0;
  Script.LastlineFill = 0;
  return 0;
}

int wait_Begin(int id, int argc, char** argv, uint32_t owner, int raw) {
  wait_End();
  Script.Lastline[0] = 0;
  Script.LastlineFill = 0;
  Kept.match = 0;
  bool kept = Kept.armed;
  Kept.armed = false;
  uint32_t mode = 0;
  if (id == 108) {
    mode = WAIT_LINEMODE;
  } else if (id == 107) {
    mode = WAIT_MUX;
    size_t at = 0;
    int longest = 0;
    auto add = [&](const char* t, size_t n) -> bool {
      char buf[WAITSTRLEN];
      if (n >= sizeof buf) return false;
      memcpy(buf, t, n);
      buf[n] = 0;
      int len = (int)msc_ExpandCarets(buf, sizeof buf);
      if (at + (size_t)len + 2 > WAITSTRLEN) return false; // room for its NUL and the end text
      memcpy(Script.texts + at, buf, (size_t)len);
      at += (size_t)len;
      Script.texts[at++] = 0;
      if (len > longest) longest = len;
      return true;
    };
    bool ok = true;
    if (argc == 1 && argv[0]) {
      const char* s = argv[0];
      for (;;) {
        const char* bar = strchr(s, '|');
        size_t n = bar ? (size_t)(bar - s) : strlen(s);
        if (!(ok = add(s, n))) break;
        if (!bar) break;
        s = bar + 1;
      }
    } else {
      for (int i = 0; i < argc && ok; i++) ok = add(argv[i] ? argv[i] : "", strlen(argv[i] ? argv[i] : ""));
    }
    if (!ok) {
      wait_End();
      return -1;
    }
    Script.texts[at] = 0;
    Script.length = longest;
  } else {
    mode = WAIT_TEXT;
    Script.length = wait_Expand(argc > 0 && argv[0] ? argv[0] : "\r", Script.texts, WAITSTRLEN - 1);
  }
  if (raw) mode |= WAIT_RAW;
  Script.mode = mode | (owner & (WAIT_DDE | WAIT_REXX));
  if (kept) Kept.match = wait_MatchKept();
  return 0;
}

void wait_End() {
  Script.mode = 0;
  memset(Script.texts, 0, sizeof Script.texts);
  Script.length = 0;
}

static bool wait_HistoryEnds(const char* text, int n) {
  if (n <= 0 || n > Script.historyFill || n > WAIT_HISTORY) return false;
  return memcmp(Script.history + Script.historyFill - n, text, (size_t)n) == 0;
}

static void wait_CheckReplies() {
  if (!wait_ScriptRunning()) return;
  for (auto& e : reply_Table) {
    if (e.length <= 0 || e.length > Script.LastlineFill) continue;
    if (memcmp(Script.Lastline + Script.LastlineFill - e.length, e.trigger, (size_t)e.length) == 0)
      io_Write((const unsigned char*)e.reply, -1);
  }
}

int wait_Hook(int c, bool inSequence) {
  if (inSequence && !(Script.mode & WAIT_RAW)) return 0;
  c &= 255;
  bool eol = c == 13 || c == 10;
  if (!eol) {
    if (c == 8) {
      if (Script.LastlineFill > 0) Script.Lastline[--Script.LastlineFill] = 0;
    } else {
      if (Script.LastlineFill >= WAIT_LINE - 1) {
        memmove(Script.Lastline, Script.Lastline + 1, WAIT_LINE - 2);
        Script.LastlineFill = WAIT_LINE - 2;
      }
      Script.Lastline[Script.LastlineFill++] = (char)c;
      Script.Lastline[Script.LastlineFill] = 0;
    }
  }
  wait_CheckReplies();
  if (Script.historyFill >= (int)sizeof Script.history) {
    memmove(Script.history, Script.history + Script.historyFill - (WAIT_HISTORY - 1), WAIT_HISTORY - 1);
    Script.historyFill = WAIT_HISTORY - 1;
  }
  Script.history[Script.historyFill++] = (char)c;
  int match = 0;
  if ((Script.mode & (WAIT_TEXT | WAIT_LINEMODE | WAIT_MUX)) &&
      (wait_ScriptRunning() || (wait_Owners.ddeWaiting && wait_Owners.ddeWaiting()))) {
    if (Script.mode & WAIT_LINEMODE) {
      if (eol && Script.LastlineFill > 0) match = 1;
    } else if (Script.mode & WAIT_TEXT) {
      if (wait_HistoryEnds(Script.texts, Script.length)) match = 1;
    } else {
      int k = 1;
      for (const char* t = Script.texts; *t && t < Script.texts + WAITSTRLEN; t += strlen(t) + 1, k++)
        if (wait_HistoryEnds(t, (int)strlen(t))) { match = k; break; }
    }
  }
  int result = 0;
  if (match) {
    wait_MatchCount++;
    if (Script.mode & WAIT_REXX) {
      if (wait_Owners.rexxMatch) wait_Owners.rexxMatch(match);
    } else if (Script.mode & WAIT_DDE) {
      if (wait_Owners.ddeMatch) wait_Owners.ddeMatch(match);
    } else {
      if (wait_Owners.scriptMatch) wait_Owners.scriptMatch(match);
      result = match;
    }
  }
  if (eol) Script.LastlineFill = 0;
  return result;
}

int wait_GetLine(char* buffer, int length) {
  int n = (int)strnlen(Script.Lastline, WAIT_LINE - 1);
  if (buffer && length > 0) {
    int k = n < length - 1 ? n : length - 1;
    memcpy(buffer, Script.Lastline, (size_t)k);
    buffer[k] = 0;
  }
  return n;
}

void wait_SetLine(const char* text) {
  snprintf(Script.Lastline, sizeof Script.Lastline, "%s", text ? text : "");
  Script.LastlineFill = (int)strlen(Script.Lastline);
}

int reply_Set(const char* trigger, const char* reply) {
  if (!trigger || !*trigger) {
    memset(reply_Table, 0, sizeof reply_Table);
    return 0;
  }
  if (strlen(trigger) >= REPLY_TEXT || (reply && strlen(reply) >= REPLY_TEXT)) {
    cmd_ScriptError(os_GetText(9322));
    return 1;
  }
  char t[REPLY_TEXT];
  int tl = wait_Expand(trigger, t, sizeof t);
  bool removed = false;
  for (auto& e : reply_Table)
    if (e.length && e.length == tl && memcmp(e.trigger, t, (size_t)tl) == 0) {
      e = REPLYENTRY{};
      removed = true;
    }
  if (!reply || !*reply) {
    if (!removed) {
      cmd_ScriptError(os_GetText(9323));
      return 1;
    }
    return 0;
  }
  for (auto& e : reply_Table)
    if (!e.length) {
      if (tl <= 0) return 0; // a trigger that expands to nothing never fires
      memcpy(e.trigger, t, (size_t)tl);
      e.length = tl;
      wait_Expand(reply, e.reply, sizeof e.reply);
      return 0;
    }
  cmd_ScriptError(os_GetText(9322));
  return 1;
}

void autoreply_Clear() {
  AutoReply.fill = 0;
  AutoReply.previous = 0;
}

void autoreply_BeginBatch() {
  AutoReply.armed = false;
  for (int i = 0; i < OPTS_AUTOMACROS && !AutoReply.armed; i++) AutoReply.armed = Opts.AutoReplyIn[i][0] != 0;
  AutoReply.inBatch = true;
}

void autoreply_EndBatch() { AutoReply.inBatch = false; }

void autoreply_Hook(int c) {
  c &= 255;
  if (c == 13 && AutoReply.previous == 13) return;
  if (AutoReply.fill >= (int)sizeof AutoReply.history) {
    memmove(AutoReply.history, AutoReply.history + AutoReply.fill - (AUTOREPLY_HISTORY - 1), AUTOREPLY_HISTORY - 1);
    AutoReply.fill = AUTOREPLY_HISTORY - 1;
  }
  AutoReply.history[AutoReply.fill++] = (char)c;
  AutoReply.previous = c;
  if (AutoReply.inBatch && !AutoReply.armed) return;
  if (wait_ScriptRunning() || term_Flags.learning || term_Flags.autoLogin) return;
  if (wait_Owners.learning && wait_Owners.learning()) return;
  for (int i = 0; i < OPTS_AUTOMACROS; i++) {
    if (!Opts.AutoReplyIn[i][0]) continue;
    char t[32];
    snprintf(t, sizeof t, "%.31s", Opts.AutoReplyIn[i]);
    int n = (int)msc_ExpandCarets(t, sizeof t);
    if (n <= 0 || n > AutoReply.fill || n > AUTOREPLY_HISTORY) continue;
    if (memcmp(AutoReply.history + AutoReply.fill - n, t, (size_t)n) != 0) continue;
    if (wait_Owners.autoReply) wait_Owners.autoReply(i);
    else term_PostEvent(EV_AUTOREPLY, (UCHAR)i, nullptr);
    autoreply_Clear();
    return;
  }
}

// ---- block forms ------------------------------------------------------------------------------
// A batch hands its characters over at once. While nothing can fire (no wait can match, no
// script reply, no automatic reply text), only the line and the histories follow the
// characters, and they depend on the last few only; otherwise each character goes through the
// character hook in order, so matches, replies and their hand-offs happen exactly as before.

static bool wait_CanMatch() {
  return (Script.mode & (WAIT_TEXT | WAIT_LINEMODE | WAIT_MUX)) &&
         (wait_ScriptRunning() || (wait_Owners.ddeWaiting && wait_Owners.ddeWaiting()));
}

static bool wait_RepliesSet() {
  if (!wait_ScriptRunning()) return false;
  for (const auto& e : reply_Table)
    if (e.length > 0) return true;
  return false;
}

bool wait_HookIsQuiet() { return !wait_CanMatch() && !wait_RepliesSet(); }

// The next index from i on (below n) holding a line end or a backspace, n when none.
static int wait_NextBreak(const unsigned char* s, int i, int n) {
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8(13), lf = _mm_set1_epi8(10), bs = _mm_set1_epi8(8);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128((const __m128i*)(s + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, bs));
    unsigned m = (unsigned)_mm_movemask_epi8(hit);
    if (m) return i + __builtin_ctz(m);
  }
#endif
  for (; i < n; i++)
    if (s[i] == 13 || s[i] == 10 || s[i] == 8) return i;
  return n;
}

// The last index below `end` holding a line end, -1 when none.
static int wait_LastEol(const unsigned char* s, int end) {
  int i = end;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8(13), lf = _mm_set1_epi8(10);
  for (; i >= 16; i -= 16) {
    __m128i v = _mm_loadu_si128((const __m128i*)(s + i - 16));
    unsigned m = (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (m) return i - 16 + 31 - __builtin_clz(m);
  }
#endif
  while (--i >= 0)
    if (s[i] == 13 || s[i] == 10) return i;
  return -1;
}

// Lastline after the characters s[0..n) (control-sequence characters already left out).
static void wait_FollowLine(const unsigned char* s, int n) {
  auto eol = [](BYTE c) { return c == 13 || c == 10; };
  // After a line end, an ordinary character starts the line afresh: what came before it no
  // longer shows, so only the part from the last such start is replayed.
  int from = 0;
  for (int q = wait_LastEol(s, n); q >= 0; q = wait_LastEol(s, q))
    if (q + 1 < n && !eol(s[q + 1]) && s[q + 1] != 8) {
      from = q + 1;
      Script.LastlineFill = 0;
      break;
    }
  char* line = Script.Lastline;
  int fill = Script.LastlineFill;
  const int most = WAIT_LINE - 1;
  for (int i = from; i < n;) {
    BYTE c = s[i];
    if (eol(c)) {
      fill = 0; // the text stays readable until the next character
      i++;
      continue;
    }
    if (c == 8) {
      if (fill > 0) line[--fill] = 0;
      i++;
      continue;
    }
    int j = wait_NextBreak(s, i + 1, n);
    int len = j - i;
    if (fill + len <= most) {
      memcpy(line + fill, s + i, (size_t)len);
      fill += len;
    } else if (len >= most) {
      memcpy(line, s + j - most, (size_t)most);
      fill = most;
    } else { // the oldest characters drop out, as one at a time would
      int keep = most - len;
      memmove(line, line + fill - keep, (size_t)keep);
      memcpy(line + keep, s + i, (size_t)len);
      fill = most;
    }
    line[fill] = 0;
    i = j;
  }
  Script.LastlineFill = fill;
}

// The history after s[0..n), with the fill one character at a time would leave.
static void wait_FollowHistory(const unsigned char* s, int n) {
  const int size = (int)sizeof Script.history, kept = WAIT_HISTORY - 1;
  int f0 = Script.historyFill, total = f0 + n;
  if (total <= size) {
    memcpy(Script.history + f0, s, (size_t)n);
    Script.historyFill = total;
    return;
  }
  // Full at size, each move-up keeps `kept` and the next character makes kept + 1.
  int f = kept + 1 + (total - size - 1) % (size - kept);
  if (n >= f) {
    memcpy(Script.history, s + n - f, (size_t)f);
  } else {
    int keep = f - n;
    memmove(Script.history, Script.history + f0 - keep, (size_t)keep);
    memcpy(Script.history + keep, s, (size_t)n);
  }
  Script.historyFill = f;
}

int wait_HookBlock(const unsigned char* c, const unsigned char* inside, int n) {
  if (n <= 0) return 0;
  if (!wait_HookIsQuiet()) {
    int first = 0;
    for (int i = 0; i < n; i++) {
      int m = wait_Hook(c[i], inside && inside[i]);
      if (m && !first) first = m;
    }
    return first;
  }
  if (inside && !(Script.mode & WAIT_RAW)) {
    BYTE kept[4 * WAIT_LINE];
    int at = 0;
    for (int i = 0; i < n; i++) {
      if (inside[i]) continue;
      kept[at++] = c[i];
      if (at == (int)sizeof kept) {
        wait_FollowLine(kept, at);
        wait_FollowHistory(kept, at);
        at = 0;
      }
    }
    wait_FollowLine(kept, at);
    wait_FollowHistory(kept, at);
    return 0;
  }
  wait_FollowLine(c, n);
  wait_FollowHistory(c, n);
  return 0;
}

// Appends the last k (at most AUTOREPLY_HISTORY) characters of a block to the history, which
// then ends with the same characters as after one at a time.
static void autoreply_Append(const BYTE* add, int k) {
  if (AutoReply.fill + k > (int)sizeof AutoReply.history) {
    int keep = AUTOREPLY_HISTORY - k;
    if (keep > AutoReply.fill) keep = AutoReply.fill;
    memmove(AutoReply.history, AutoReply.history + AutoReply.fill - keep, (size_t)keep);
    AutoReply.fill = keep;
  }
  memcpy(AutoReply.history + AutoReply.fill, add, (size_t)k);
  AutoReply.fill += k;
}

void autoreply_HookBlock(const unsigned char* c, const unsigned char* inside, int n) {
  if (n <= 0) return;
  if (!AutoReply.inBatch || AutoReply.armed) {
    for (int i = 0; i < n; i++)
      if (!inside || !inside[i]) autoreply_Hook(c[i]);
    return;
  }
  // Nothing can fire: the history needs only its last characters. Collected from the end;
  // a CR directly after a CR is left out as the character hook leaves it out.
  BYTE last[AUTOREPLY_HISTORY];
  int k = 0;
  if (!inside) { // no sequence characters: straight back from the end
    for (int i = n - 1; i >= 0 && k < AUTOREPLY_HISTORY; i--) {
      int prev = i > 0 ? c[i - 1] : AutoReply.previous;
      if (!(c[i] == 13 && prev == 13)) last[AUTOREPLY_HISTORY - 1 - k++] = c[i];
    }
    autoreply_Append(last + AUTOREPLY_HISTORY - k, k);
    AutoReply.previous = c[n - 1];
    return;
  }
  auto before = [&](int j) { // the last index up to j outside sequences, -1 when none
    while (j >= 0 && inside && inside[j]) j--;
    return j;
  };
  int cur = before(n - 1);
  if (cur < 0) return;
  const int lastSeen = cur;
  while (cur >= 0 && k < AUTOREPLY_HISTORY) {
    int p = before(cur - 1);
    int prev = p >= 0 ? c[p] : AutoReply.previous;
    if (!(c[cur] == 13 && prev == 13)) last[AUTOREPLY_HISTORY - 1 - k++] = c[cur];
    cur = p;
  }
  autoreply_Append(last + AUTOREPLY_HISTORY - k, k);
  AutoReply.previous = c[lastSeen];
}
