/* The remote-control client library (tev/tevdde.h) over the bus wire format (tev/ddewire.h). */
#define _GNU_SOURCE
#include "tev/tevdde.h"
#include "tev/ddewire.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

/* Made by tevdde_open once the instance has accepted the conversation; it owns the descriptor
   until tevdde_close. */
struct tevdde_conn {
  int fd;
};

/* The monotonic clock keeps deadlines right when the system time is set during a wait. */
static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* Gives for example /run/user/1000/tev-1000, or /tmp/tev-1000 when XDG_RUNTIME_DIR is unset or
   empty. NULL means that the path did not fit in buf; a cut path is not handed out. */
const char* tevdde_runtime_dir(char* buf, size_t size) {
  const char* x = getenv("XDG_RUNTIME_DIR");
  int n = snprintf(buf, size, "%s/tev-%u", x && *x ? x : "/tmp", (unsigned)getuid());
  return n > 0 && (size_t)n < size ? buf : NULL;
}

/* Only a directory of ours, mode 0700, and a socket of ours in it are talked to. */
static int safe_socket(const char* dir, const char* name, char* path, size_t size) {
  struct stat st;
  /* lstat does not follow links, so a symbolic link fails the directory test, as it does the
     socket test below. The mask 077 turns down any permission for group or others. */
  if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077)) return 0;
  if (snprintf(path, size, "%s/%s", dir, name) >= (int)size) return 0;
  if (lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) return 0;
  return 1;
}

static int connect_path(const char* path) {
  struct sockaddr_un a;
  int fd;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  /* sun_path is a small fixed array and must also hold the closing zero byte, so a path of exactly
     its size is refused too. */
  if (strlen(path) >= sizeof a.sun_path) return -1;
  strcpy(a.sun_path, path);
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, (struct sockaddr*)&a, sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* Sends one frame: four bytes of length, low byte first, then the encoded message. The length does
   not count itself, so a message of 300 bytes starts with 44, 1, 0, 0. Returns 0, or -1 when
   memory, encoding or the connection fails. */
static int send_msg(int fd, int type, int count, const char* const* fields) {
  size_t size = 64, n;
  int i;
  unsigned char* buf;
  ssize_t w;
  size_t at = 0;
  /* Room for each text plus 4 bytes, on top of 64 for the rest of the message; a NULL field counts
     as empty. */
  for (i = 0; i < count; i++) size += (fields[i] ? strlen(fields[i]) : 0) + 4;
  buf = malloc(size + 4);
  if (!buf) return -1;
  n = tevdde_encode(buf + 4, size, type, count, fields);
  if (!n) {
    free(buf);
    return -1;
  }
  buf[0] = (unsigned char)n;
  buf[1] = (unsigned char)(n >> 8);
  buf[2] = (unsigned char)(n >> 16);
  buf[3] = (unsigned char)(n >> 24);
  while (at < n + 4) {
    /* MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would end the calling
       program. send may take only part of the frame, so the loop goes on from at. */
    w = send(fd, buf + at, n + 4 - at, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      free(buf);
      return -1;
    }
    at += (size_t)w;
  }
  free(buf);
  return 0;
}

/* Reads n bytes by the deadline: 0, or TEVDDE_TIMEOUT / TEVDDE_LOST. */
static int read_all(int fd, void* out, size_t n, long long deadline) {
  char* p = out;
  while (n) {
    struct pollfd pf = {fd, POLLIN, 0};
    /* Worked out anew in each round, so interrupted calls and data that trickles in cannot stretch
       the deadline. */
    long long left = deadline - now_ms();
    int r;
    ssize_t got;
    if (left <= 0) return TEVDDE_TIMEOUT;
    /* poll takes an int, so a longer wait is cut to 2000000000 ms and the loop comes round again
       if needed. */
    r = poll(&pf, 1, (int)(left > 2000000000 ? 2000000000 : left));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return TEVDDE_TIMEOUT;
    if (r < 0) return TEVDDE_LOST;
    got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    /* A read of 0 bytes means that the peer closed, which in the middle of a message is a loss as
       well. */
    if (got <= 0) return TEVDDE_LOST;
    p += got;
    n -= (size_t)got;
  }
  return 0;
}

/* One message by the deadline into *buf (malloc'ed) and m. */
static int read_msg(int fd, long long deadline, unsigned char** buf, TEVDDEMSG* m) {
  unsigned char len[4];
  uint32_t n;
  int r = read_all(fd, len, 4, deadline);
  *buf = NULL;
  if (r) return r;
  n = tevdde_get32(len);
  /* Checked before the allocation, so that a wrong length cannot ask for a huge block. */
  if (n > TEVDDE_MAXFRAME) return TEVDDE_LOST;
  *buf = malloc(n ? n : 1);
  /* An empty message asks for 1 byte because malloc(0) may return NULL, which would pass for a
     lost connection here. */
  if (!*buf) return TEVDDE_LOST;
  r = read_all(fd, *buf, n, deadline);
  if (r) return r;
  return tevdde_decode(*buf, n, m) == 0 ? 0 : TEVDDE_LOST;
}

/* Fields are counted, not zero-terminated, so the copy adds the zero. A field the message lacks
   gives an empty string; NULL means only that memory ran out. The caller frees the copy. */
static char* field_dup(const TEVDDEMSG* m, int i) {
  size_t n = i < m->count ? m->length[i] : 0;
  char* s = malloc(n + 1);
  if (!s) return NULL;
  if (n) memcpy(s, m->field[i], n);
  s[n] = 0;
  return s;
}

/* A missing field reads as 0, so a message without a status has no flag set. Digits beyond the 31
   that fit in tmp are cut off. */
static unsigned field_num(const TEVDDEMSG* m, int i) {
  char tmp[32];
  size_t n = i < m->count ? m->length[i] : 0;
  if (n >= sizeof tmp) n = sizeof tmp - 1;
  memcpy(tmp, i < m->count ? m->field[i] : "", n);
  tmp[n] = 0;
  return (unsigned)strtoul(tmp, NULL, 10);
}

/* The low byte of the status is a signed return code: 5 stays 5, 255 becomes -1. */
static int app_rc(unsigned status) { return (int)(signed char)(status & 0xff); }

/* Both numbers are at least 1, as tevdde_list skips others, so the difference cannot overflow. */
static int cmp_instance(const void* a, const void* b) {
  return ((const TEVDDEINSTANCE*)a)->number - ((const TEVDDEINSTANCE*)b)->number;
}

/* Tries each socket in the runtime directory and keeps those that answer. Returns how many it
   found, at most 64, which can be more than the max entries copied to out. */
int tevdde_list(TEVDDEINSTANCE* out, int max) {
  char dir[4096], path[4200];
  TEVDDEINSTANCE found[64];
  int count = 0, i;
  DIR* d;
  struct dirent* e;
  if (!tevdde_runtime_dir(dir, sizeof dir) || !(d = opendir(dir))) return 0;
  while ((e = readdir(d)) && count < 64) {
    int number, fd;
    char extra;
    const char* none[] = {"", ""};
    unsigned char* buf;
    TEVDDEMSG m;
    /* The %c catches anything after the number: tev-dde.3 converts one value and passes,
       tev-dde.3x converts two and is skipped. */
    if (sscanf(e->d_name, "tev-dde.%d%c", &number, &extra) != 1 || number < 1) continue;
    if (!safe_socket(dir, e->d_name, path, sizeof path)) continue;
    fd = connect_path(path);
    if (fd < 0) continue;
    /* an initiate without a topic lists the topics; the first answer names the window */
    if (send_msg(fd, TEVDDE_INITIATE, 2, none) == 0 && read_msg(fd, now_ms() + 2000, &buf, &m) == 0 &&
        m.type == TEVDDE_ACK) {
      char* title = field_dup(&m, 3);
      found[count].number = number;
      snprintf(found[count].title, sizeof found[count].title, "%s", title ? title : "");
      free(title);
      count++;
    }
    free(buf);
    close(fd);
  }
  closedir(d);
  /* readdir has no fixed order; tevdde_open relies on the lowest number coming first. */
  qsort(found, (size_t)count, sizeof found[0], cmp_instance);
  for (i = 0; i < count && i < max; i++) out[i] = found[i];
  return count;
}

TEVDDE* tevdde_open(int number, const char* topic, int* err) {
  char dir[4096], path[4200], name[32], app[32];
  const char* fields[3];
  unsigned char* buf = NULL;
  TEVDDEMSG m;
  TEVDDE* c;
  int fd, r;
  int dummy;
  if (!err) err = &dummy;
  /* No number given: the sorted list needs room for one entry only, the lowest instance. */
  if (number <= 0) {
    TEVDDEINSTANCE list[1];
    if (tevdde_list(list, 1) < 1) {
      *err = TEVDDE_NOINSTANCE;
      return NULL;
    }
    number = list[0].number;
  }
  snprintf(name, sizeof name, "tev-dde.%d", number);
  if (!tevdde_runtime_dir(dir, sizeof dir) || !safe_socket(dir, name, path, sizeof path) ||
      (fd = connect_path(path)) < 0) {
    *err = TEVDDE_NOINSTANCE;
    return NULL;
  }
  snprintf(app, sizeof app, "TEV%d", number);
  fields[0] = app;
  fields[1] = topic && *topic ? topic : "COMM";
  fields[2] = "tevdde";
  if (send_msg(fd, TEVDDE_INITIATE, 3, fields) != 0) {
    close(fd);
    *err = TEVDDE_LOST;
    return NULL;
  }
  /* a refused initiate is not answered */
  r = read_msg(fd, now_ms() + 3000, &buf, &m);
  /* An acknowledgement alone is not enough; its status in field 0 must carry the positive flag. */
  if (r == 0 && (m.type != TEVDDE_ACK || !(field_num(&m, 0) & TEVDDE_POSITIVE))) r = TEVDDE_REFUSED;
  free(buf);
  if (r) {
    close(fd);
    *err = r == TEVDDE_TIMEOUT ? TEVDDE_REFUSED : r;
    return NULL;
  }
  c = malloc(sizeof *c);
  if (!c) {
    close(fd);
    *err = TEVDDE_LOST;
    return NULL;
  }
  c->fd = fd;
  *err = TEVDDE_OK;
  return c;
}

/* Sends a command or request and waits for its answer of the given type. */
static int exchange(TEVDDE* c, int type, const char* text, int answerType, char** textOut, int* appRc, int timeoutMs) {
  unsigned char* buf = NULL;
  TEVDDEMSG m;
  /* Fixed once before the loop, so messages that are passed over do not extend the wait. */
  long long deadline = now_ms() + (timeoutMs > 0 ? timeoutMs : 35000);
  const char* f[1];
  int r;
  unsigned status;
  /* Set before anything can fail, so the caller may free the text whatever the result. */
  if (textOut) *textOut = NULL;
  if (!c) return TEVDDE_LOST;
  f[0] = text;
  if (send_msg(c->fd, type, 1, f) != 0) return TEVDDE_LOST;
  for (;;) {
    r = read_msg(c->fd, deadline, &buf, &m);
    if (r) {
      free(buf);
      return r;
    }
    if (m.type == answerType || m.type == TEVDDE_ACK) break;
    free(buf); /* anything else is not for us */
  }
  status = field_num(&m, 0);
  if (appRc) *appRc = app_rc(status);
  /* The text sits in field 2 of a data message but in field 1 of an acknowledgement, which can
     also answer a request. */
  if (textOut) *textOut = field_dup(&m, m.type == TEVDDE_DATA ? 2 : 1);
  free(buf);
  /* Busy is tested first and wins over the positive flag. */
  if (status & TEVDDE_BUSY) return TEVDDE_REFUSED;
  return status & TEVDDE_POSITIVE ? TEVDDE_OK : TEVDDE_ERROR;
}

int tevdde_execute(TEVDDE* c, const char* command, int* appRc, int timeoutMs) {
  return exchange(c, TEVDDE_EXECUTE, command, TEVDDE_ACK, NULL, appRc, timeoutMs);
}

int tevdde_request(TEVDDE* c, const char* item, char** text, int* appRc, int timeoutMs) {
  int r = exchange(c, TEVDDE_REQUEST, item, TEVDDE_DATA, text, appRc, timeoutMs);
  /* A command can fail although the exchange itself went well; its fixed error text then decides.
     The text stays with the caller, who still frees it. */
  if (r == TEVDDE_OK && text && *text && strcmp(*text, "##ERROR##") == 0) r = TEVDDE_ERROR;
  return r;
}

/* Says goodbye, waits at most a second for one message and drops it, then frees c, which must not
   be used afterwards. NULL is allowed. */
void tevdde_close(TEVDDE* c) {
  if (!c) return;
  send_msg(c->fd, TEVDDE_TERMINATE, 0, NULL);
  {
    unsigned char* buf = NULL;
    TEVDDEMSG m;
    read_msg(c->fd, now_ms() + 1000, &buf, &m); /* the server's terminate, or the close */
    free(buf);
  }
  close(c->fd);
  free(c);
}

/* The strings are constants and must not be freed; an unlisted code gets a text too, so the result
   is never NULL. */
const char* tevdde_strerror(int code) {
  switch (code) {
  case TEVDDE_OK: return "ok";
  case TEVDDE_ERROR: return "the command failed";
  case TEVDDE_NOINSTANCE: return "no such TEV instance runs";
  case TEVDDE_REFUSED: return "the instance refused the conversation (another one is open, or a script runs)";
  case TEVDDE_TIMEOUT: return "no answer in time";
  case TEVDDE_LOST: return "the connection was lost";
  }
  return "unknown error";
}
