/* hostprog: the host side of the whole-program benches. Runs on the terminal's pty, writes a
 * workload file to it, then asks for the cursor position (ESC [ 6 n) and waits for the answer:
 * the terminal has then taken every byte before it. Appends one line to RESULT:
 *   <bytes> <seconds from first write to answer> <cols>x<rows> <answer at CLOCK_MONOTONIC s>
 * With WORKLOAD "-" nothing is written (the start-up bench: the last field against the time
 * the terminal was started). Then waits HOLD seconds (default 0) before it ends.
 *
 * With HOST_SETTLE_MS set in the environment, the program first waits that long (the terminal
 * has then finished starting: what is timed is the receive path alone).
 *
 * usage: hostprog WORKLOAD RESULT [HOLD]
 * Build: cc -O2 -o hostprog hostprog.c
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static void fail(const char* result, const char* what) {
  FILE* r = fopen(result, "a");
  if (r) {
    fprintf(r, "0 FAIL %s\n", what);
    fclose(r);
  }
  perror(what);
}

static int write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

int main(int argc, char** argv) {
  const char* settle = getenv("HOST_SETTLE_MS");
  if (settle && atoi(settle) > 0) usleep((useconds_t)atoi(settle) * 1000);
  if (argc < 3) {
    fprintf(stderr, "usage: hostprog WORKLOAD RESULT [HOLD]\n");
    return 2;
  }
  char* data = NULL;
  size_t size = 0;
  if (strcmp(argv[1], "-") != 0) {
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
      fail(argv[2], argv[1]);
      return 1;
    }
    fseek(f, 0, SEEK_END);
    size = (size_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    data = malloc(size ? size : 1);
    if (fread(data, 1, size, f) != size) {
      fail(argv[2], argv[1]);
      return 1;
    }
    fclose(f);
  }
  struct termios saved, raw;
  int tty = isatty(0);
  if (tty) {
    tcgetattr(0, &saved);
    raw = saved;
    cfmakeraw(&raw); /* no echo of the answer, bytes pass untouched (CR LF are in the file) */
    tcsetattr(0, TCSANOW, &raw);
  }
  /* a terminal may size its pty only after the program started: wait up to 2 s for it */
  struct winsize ws = {0, 0, 0, 0};
  for (int i = 0; i < 400 && (ioctl(0, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0); i++) usleep(5000);
  double t0 = now();
  for (size_t off = 0; off < size; off += 65536) {
    size_t n = size - off < 65536 ? size - off : 65536;
    if (write_all(1, data + off, n) != 0) return 1;
  }
  write_all(1, "\033[6n", 4);
  /* The answer is ESC [ row ; col R; anything before it (other answers) is skipped. */
  char c;
  int got = 0;
  for (;;) {
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 120000) <= 0) break;
    if (read(0, &c, 1) != 1) break;
    if (c == 'R') {
      got = 1;
      break;
    }
  }
  double t1 = now();
  if (tty) tcsetattr(0, TCSANOW, &saved);
  FILE* r = fopen(argv[2], "a");
  if (r) {
    if (got)
      fprintf(r, "%zu %.6f %dx%d %.6f\n", size, t1 - t0, ws.ws_col, ws.ws_row, t1);
    else
      fprintf(r, "%zu FAIL %dx%d %.6f\n", size, ws.ws_col, ws.ws_row, t1);
    fclose(r);
  }
  if (argc > 3) sleep((unsigned)atoi(argv[3]));
  return got ? 0 : 1;
}
