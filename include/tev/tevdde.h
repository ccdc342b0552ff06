/* Client library of the remote-control bus: other programs of the same user find the running
 * TEV instances and hold a conversation with one of them, as the command `tevdde` does.
 *
 *   TEVDDE* c = tevdde_open(0, "COMM", &err);          // the only or lowest-numbered instance
 *   tevdde_execute(c, "connect('TELNET!localhost')", &rc);
 *   tevdde_request(c, "getinfo('CONNECTEDTO')", &text, &rc, 5000);
 *   tevdde_close(c);
 *
 * Link with -ltevdde. Not thread-safe per connection; one connection per thread. */
#ifndef TEV_TEVDDE_H
#define TEV_TEVDDE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  TEVDDE_OK = 0,
  TEVDDE_ERROR = 1,      /* the command failed (negative answer, ##ERROR##) */
  TEVDDE_NOINSTANCE = 3, /* no instance of that number (or none at all) runs */
  TEVDDE_REFUSED = 4,    /* the instance did not take the conversation (one is open, a script runs) */
  TEVDDE_TIMEOUT = 5,    /* no answer in time */
  TEVDDE_LOST = 6        /* the connection broke, or the answer was malformed */
};

typedef struct tevdde_conn TEVDDE;

typedef struct {
  int number;       /* the instance's number: its application name is TEV<number> */
  char title[256];  /* its window title */
} TEVDDEINSTANCE;

/* The runtime directory the instances' sockets are in ($XDG_RUNTIME_DIR/tev-<uid>, else
 * /tmp/tev-<uid>); buf gets it. NULL when it does not fit. */
const char* tevdde_runtime_dir(char* buf, size_t size);

/* The running instances, lowest number first; returns how many there are (at most max are
 * stored). A socket that is not ours, not a socket, or whose owner is gone is left out. */
int tevdde_list(TEVDDEINSTANCE* out, int max);

/* Opens a conversation with instance number (0: the only or the lowest-numbered one) on the
 * topic ("COMM", "COMM-DEBUG", or "COMMUNICATION" for one that writes nothing on the terminal).
 * NULL on failure with *err one of the codes above. */
TEVDDE* tevdde_open(int number, const char* topic, int* err);

/* Runs one command of the command table ("send('ls^M')", "timeout 20"). *appRc (may be NULL)
 * gets the command's return code (for a wait: the match number - 1, or 640 on a time-out).
 * Returns TEVDDE_OK when the instance carried it out. timeoutMs: how long to wait for the
 * answer (waits answer when the text came or their own time-out passed). */
int tevdde_execute(TEVDDE* c, const char* command, int* appRc, int timeoutMs);

/* Requests an item: a command whose result text is wanted ("getinfo('VERSION')",
 * "wait('login: ')") or one of LASTLINE, RESULT, RECEIVEBUF(n), STRING(...). *text gets a
 * malloc'ed copy of the result (free it), also on TEVDDE_ERROR. */
int tevdde_request(TEVDDE* c, const char* item, char** text, int* appRc, int timeoutMs);

/* Ends the conversation (terminate) and frees the connection. */
void tevdde_close(TEVDDE* c);

/* A short text for a code of the list above. */
const char* tevdde_strerror(int code);

#ifdef __cplusplus
}
#endif
#endif
