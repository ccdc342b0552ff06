/* tevdde: drives a running TEV from the command line or a shell script, through the
 * remote-control bus. See `tevdde --help`. */
#include "tev/tevdde.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The other exit statuses are the library's TEVDDE codes, returned as they are. */
#define EXIT_USAGE 2

static void usage(FILE* f) {
  fputs("usage: tevdde list\n"
        "       tevdde [-n N] [--topic TOPIC] exec 'COMMAND ARGS'\n"
        "       tevdde [-n N] [--topic TOPIC] request ITEM\n"
        "       tevdde [-n N] [--topic TOPIC] wait 'TEXT' [-t SECONDS]\n"
        "\n"
        "Talks to a running TEV of this user. Without -n, the only (or the lowest-numbered)\n"
        "instance; N is the number `tevdde list` shows (application TEV<N>).\n"
        "\n"
        "  list       the running instances, one a line: number, a tab, the window title\n"
        "  exec       runs one command of the script command table, e.g.\n"
        "             exec \"connect 'TELNET!localhost:23'\" or exec \"send 'ls^M'\";\n"
        "             prints the command's result text (if any)\n"
        "  request    prints the result of an item: a command (getinfo VERSION, getscreen 1 1 80)\n"
        "             or LASTLINE, RESULT, RECEIVEBUF(n)\n"
        "  wait       waits until the host sends TEXT (caret codes allowed), at most SECONDS\n"
        "             (default 30); then `request LASTLINE` gives the line up to it\n"
        "\n"
        "  --topic    COMMUNICATION (the default: writes nothing on the terminal), COMM (writes\n"
        "             the conversation's start and end there), COMM-DEBUG (traces every message)\n"
        "\n"
        "Exit status: 0 success, 1 the command failed (##ERROR##), 2 usage, 3 no such instance,\n"
        "4 refused (another conversation is open or a script runs), 5 time-out, 6 connection lost.\n",
        f);
}

/* Quotes an argument for the command form: apostrophes unless the text holds one. */
static int quote(const char* text, char* out, size_t size) {
  /* Text without an apostrophe goes between apostrophes, it's becomes "it's", and text with both
     kinds of quote is refused, since nothing here escapes a quote. A result that does not fit in
     out is refused as well. */
  char q = strchr(text, '\'') ? '"' : '\'';
  if (strchr(text, q)) return -1;
  return snprintf(out, size, "%c%s%c", q, text, q) < (int)size ? 0 : -1;
}

int main(int argc, char** argv) {
  int number = 0, i = 1, rc, app = 0, err;
  const char* topic = "COMMUNICATION"; /* writes nothing on the terminal */
  const char* verb;
  TEVDDE* c;
  if (argc > 1 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    usage(stdout);
    return 0;
  }
  /* Options are taken only before the verb. An option without its value fails the i + 1 test and
     ends in the usage text. */
  while (i < argc && argv[i][0] == '-') {
    if (!strcmp(argv[i], "-n") && i + 1 < argc) number = atoi(argv[i + 1]), i += 2;
    else if (!strcmp(argv[i], "--topic") && i + 1 < argc) topic = argv[i + 1], i += 2;
    else {
      usage(stderr);
      return EXIT_USAGE;
    }
  }
  if (i >= argc) {
    usage(stderr);
    return EXIT_USAGE;
  }
  verb = argv[i++];
  if (!strcmp(verb, "list")) {
    TEVDDEINSTANCE list[64];
    int n = tevdde_list(list, 64), k;
    for (k = 0; k < n && k < 64; k++) printf("%d\t%s\n", list[k].number, list[k].title);
    /* Finding no instance counts as a failure, so a shell script can test for a running TEV with
       list alone. */
    return n ? 0 : TEVDDE_NOINSTANCE;
  }
  /* The verb and its argument are checked before the connection is made, so a typing mistake opens
     no conversation. */
  if (strcmp(verb, "exec") && strcmp(verb, "request") && strcmp(verb, "wait")) {
    usage(stderr);
    return EXIT_USAGE;
  }
  if (i >= argc) {
    usage(stderr);
    return EXIT_USAGE;
  }
  c = tevdde_open(number, topic, &err);
  if (!c) {
    fprintf(stderr, "tevdde: %s\n", tevdde_strerror(err));
    return err;
  }
  if (!strcmp(verb, "wait")) {
    char cmd[4200], q[4096];
    long seconds = 30;
    /* Here -t is looked for only right after the text; the option loop above has already stopped
       at the verb. */
    if (i + 2 < argc && !strcmp(argv[i + 1], "-t")) seconds = atol(argv[i + 2]);
    if (seconds < 1) seconds = 1;
    snprintf(cmd, sizeof cmd, "timeout %ld", seconds);
    /* The time limit is a command of its own and must be set before the wait that it governs; if
       it fails, no wait is sent. */
    rc = tevdde_execute(c, cmd, &app, 5000);
    if (rc == TEVDDE_OK) {
      /* Text that cannot be quoted counts as a usage error, but control still reaches tevdde_close
         below. */
      if (quote(argv[i], q, sizeof q) != 0) rc = EXIT_USAGE;
      else {
        char* text = NULL;
        snprintf(cmd, sizeof cmd, "wait(%s)", q);
        /* a request answers with the match number - 1, or 640 after the time-out */
        rc = tevdde_request(c, cmd, &text, &app, (int)(seconds * 1000 + 10000));
        if (rc == TEVDDE_OK && text && atoi(text) == 640) {
          fprintf(stderr, "tevdde: \"%s\" did not come within %ld s\n", argv[i], seconds);
          rc = TEVDDE_TIMEOUT;
          text[0] = 0;
        }
        free(text);
      }
    }
  } else {
    char* text = NULL;
    /* exec and request both go out as a request, because tevdde_execute hands back no result text. */
    rc = tevdde_request(c, argv[i], &text, &app, 60000);
    /* A failed command's text is printed as well, so ##ERROR## shows on the output next to exit
       status 1. */
    if (text && *text && (rc == TEVDDE_OK || rc == TEVDDE_ERROR)) printf("%s\n", text);
    free(text);
  }
  /* rc was settled before this, so the way the conversation ends does not change the exit status. */
  tevdde_close(c);
  /* TEVDDE_ERROR gets no message here, as the result text already tells of it. For wait, only the
     640 answer is put into words, above; its other failures show in the exit status. */
  if (rc != TEVDDE_OK && rc != TEVDDE_ERROR && rc != EXIT_USAGE && strcmp(verb, "wait")) fprintf(stderr, "tevdde: %s\n", tevdde_strerror(rc));
  return rc;
}
