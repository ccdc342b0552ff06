/* hostlat: the host side of the keystroke-to-echo bench. Runs on the terminal's pty (raw
 * mode) and floods it with a workload, over and over, as fast as the terminal takes it. Every
 * key that arrives is echoed at once (behind whatever flood is already queued in the pty) and
 * followed by ESC [ 6 n; the answer to that question comes when the terminal has taken the
 * echo. For each key one line goes to RESULT:
 *   <key byte> <key arrived, CLOCK_MONOTONIC s> <terminal took the echo, CLOCK_MONOTONIC s>
 * After KEYS keys (or LIMIT seconds) it writes "done" and ends.
 *
 * usage: hostlat WORKLOAD RESULT KEYS LIMIT
 * Build: cc -O2 -o hostlat hostlat.c
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: hostlat WORKLOAD RESULT KEYS LIMIT\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  fseek(f, 0, SEEK_END);
  size_t size = (size_t)ftell(f);
  fseek(f, 0, SEEK_SET);
  char* data = malloc(size ? size : 1);
  if (!data || fread(data, 1, size, f) != size || size == 0) {
    perror(argv[1]);
    return 1;
  }
  fclose(f);
  FILE* out = fopen(argv[2], "w");
  if (!out) {
    perror(argv[2]);
    return 1;
  }
  int keys = atoi(argv[3]);
  double end = now() + atof(argv[4]);
  struct termios saved, raw;
  tcgetattr(0, &saved);
  raw = saved;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
  /* Keys waiting for their answer, oldest first (an answer is ESC [ row ; col R). */
  enum { MAXPEND = 64 };
  int pendKey[MAXPEND];
  double pendAt[MAXPEND];
  int npend = 0, got = 0;
  size_t at = 0;
  char pending[64]; /* echo and question not yet written */
  size_t plen = 0;
  char answer[32];
  int alen = -1; /* -1: not inside an answer */
  fprintf(out, "ready %.6f\n", now());
  fflush(out);
  while (got < keys && now() < end) {
    struct pollfd p[2] = {{0, POLLIN, 0}, {1, POLLOUT, 0}};
    if (poll(p, 2, 100) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[0].revents & POLLIN) {
      char buf[256];
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) break;
      double t = now();
      for (ssize_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)buf[i];
        if (alen >= 0) {
          if (alen < (int)sizeof answer - 1) answer[alen++] = (char)c;
          if (c == 'R') { /* the oldest key's echo has been taken */
            alen = -1;
            if (npend > 0) {
              fprintf(out, "%d %.6f %.6f\n", pendKey[0], pendAt[0], t);
              fflush(out);
              memmove(pendKey, pendKey + 1, sizeof pendKey[0] * (size_t)(npend - 1));
              memmove(pendAt, pendAt + 1, sizeof pendAt[0] * (size_t)(npend - 1));
              npend--;
              got++;
            }
          }
          continue;
        }
        if (c == 0x1B) {
          alen = 0;
          continue;
        }
        if (npend < MAXPEND && plen + 8 < sizeof pending) {
          pendKey[npend] = c;
          pendAt[npend++] = t;
          pending[plen++] = (char)c;
          memcpy(pending + plen, "\033[6n", 4);
          plen += 4;
        }
      }
    }
    if (p[1].revents & POLLOUT) {
      /* the echo first, then more flood */
      if (plen > 0) {
        ssize_t w = write(1, pending, plen);
        if (w > 0) {
          memmove(pending, pending + w, plen - (size_t)w);
          plen -= (size_t)w;
        }
        continue;
      }
      size_t chunk = size - at < 4096 ? size - at : 4096;
      ssize_t w = write(1, data + at, chunk);
      if (w > 0) at = (at + (size_t)w) % size;
    }
  }
  fprintf(out, "done %d\n", got);
  fclose(out);
  tcsetattr(0, TCSANOW, &saved);
  sleep(1);
  return 0;
}
