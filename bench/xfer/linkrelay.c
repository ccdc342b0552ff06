/* linkrelay: run a file-transfer sender and receiver, each on its own pty (as if on
 * the two ends of a serial line), and relay bytes between them, counting them, with an
 * optional line rate (token bucket, both directions) and one-way latency.
 *
 * usage: linkrelay [-r BYTES_PER_S] [-l LATENCY_MS] [-d START_DELAY_MS] [-t TIMEOUT_S] SENDER_CMD RECEIVER_CMD
 *   the receiver starts first; the sender START_DELAY_MS later (default 200), as when
 *   a user starts the upload after the remote receiver is waiting; anything the
 *   receiver sends before that is dropped. Elapsed time counts from the sender's start.
 *   -S: connect each program through a unix socketpair instead of a pty. Use it for
 *   lrzsz: on a pty, sz's final "OO" is written, then tcdrain() returns at once and
 *   TCIOFLUSH discards it from the master side before the relay reads it, so rz waits
 *   ~30 s for it now and then (a pty artefact; a UART drains before the flush).
 *   commands run with /bin/sh -c, each as session leader with the pty slave as
 *   controlling tty and stdin/stdout (raw, no echo); stderr is inherited.
 * Output (one tab-separated line):
 *   rate latency_ms elapsed_s bytes_s2r bytes_r2s exit_sender exit_receiver
 *   elapsed_s runs from the sender's start to the receiver's exit; exit codes are -1 when
 *   a program had to be killed (a sender still waiting 5 s after the receiver left).
 * Meant for loopback-only tests; stops by itself after TIMEOUT_S (default 600).
 * Line faults (both directions, seeded with -z SEED): -e N flips one bit of a byte with
 * chance 1/N, -x N drops a byte with chance 1/N, -u N sends a byte twice with chance 1/N;
 * -s BYTES:MS stops the sender-to-receiver direction for MS after BYTES were delivered.
 * Faults start after the first -F BYTES of each direction (default 0), so that a test can
 * let the start-up through. The counts of injected faults go to stderr.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + t.tv_nsec * 1e-9; }

typedef struct { double t; size_t end; } Mark;   /* bytes [.., end) arrived at time t */
typedef struct {
    char *q; size_t cap, head, tail;              /* byte FIFO: q[head..tail) */
    Mark *marks; size_t mcap, mhead, mtail;
    double tokens, last; unsigned long long total;
} Dir;

static void push(Dir *d, const char *b, size_t n, double t) {
    if (d->tail + n > d->cap) {
        memmove(d->q, d->q + d->head, d->tail - d->head);
        for (size_t i = d->mhead; i < d->mtail; i++) d->marks[i].end -= d->head;
        d->tail -= d->head; d->head = 0;
        while (d->tail + n > d->cap) { d->cap = d->cap ? d->cap * 2 : 1 << 20; d->q = realloc(d->q, d->cap); }
    }
    memcpy(d->q + d->tail, b, n); d->tail += n;
    if (d->mtail == d->mcap) {
        memmove(d->marks, d->marks + d->mhead, (d->mtail - d->mhead) * sizeof(Mark));
        d->mtail -= d->mhead; d->mhead = 0;
        if (d->mtail == d->mcap) { d->mcap = d->mcap ? d->mcap * 2 : 4096; d->marks = realloc(d->marks, d->mcap * sizeof(Mark)); }
    }
    d->marks[d->mtail++] = (Mark){ t, d->tail };
}

/* how many queued bytes may be delivered at time t (latency and rate) */
static size_t deliverable(Dir *d, double t, double lat, double rate, double *next_event) {
    size_t lim = d->head;
    while (d->mhead < d->mtail && d->marks[d->mhead].t + lat <= t) {
        lim = d->marks[d->mhead].end;
        if (lim <= d->head) d->mhead++; else break;
    }
    for (size_t i = d->mhead; i < d->mtail && d->marks[i].t + lat <= t; i++) lim = d->marks[i].end;
    if (d->mhead < d->mtail && d->marks[d->mhead].t + lat > t) {
        double e = d->marks[d->mhead].t + lat; if (e < *next_event) *next_event = e; }
    size_t n = lim > d->head ? lim - d->head : 0;
    if (rate > 0 && n) {
        double burst = rate / 200 > 64 ? rate / 200 : 64;          /* 5 ms of line time */
        d->tokens += (t - d->last) * rate; if (d->tokens > burst) d->tokens = burst;
        d->last = t;
        if ((double)n > d->tokens) n = (size_t)d->tokens;
        if (n == 0) { double e = t + 1.0 / rate; if (e < *next_event) *next_event = e; }
    }
    return n;
}

static int use_socketpair;
static unsigned long long rng = 88172645463325252ull;
static unsigned long e_n, x_n, u_n, fault_from;
static unsigned long n_flip, n_drop, n_dup;
static unsigned long long seen[2];
static int chance(unsigned long n) {
    if (!n) return 0;
    rng ^= rng << 13; rng ^= rng >> 7; rng ^= rng << 17;
    return rng % n == 0;
}
/* applies the line faults to n bytes read from side i; returns the new count (out has 2n) */
static size_t faults(int i, const char *in, size_t n, char *out) {
    size_t k = 0;
    for (size_t j = 0; j < n; j++) {
        char c = in[j];
        if (seen[i]++ < fault_from) { out[k++] = c; continue; }
        if (chance(x_n)) { n_drop++; continue; }
        if (chance(e_n)) { c ^= (char)(1 << (rng >> 20 & 7)); n_flip++; }
        out[k++] = c;
        if (chance(u_n)) { out[k++] = c; n_dup++; }
    }
    return k;
}

static pid_t spawn(const char *cmd, int *master) {
    int m, s; struct termios tio;
    if (use_socketpair) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv)) { perror("socketpair"); exit(1); }
        m = sv[0]; s = sv[1];
    } else {
        if (openpty(&m, &s, NULL, NULL, NULL)) { perror("openpty"); exit(1); }
        tcgetattr(s, &tio); cfmakeraw(&tio); tcsetattr(s, TCSANOW, &tio);
    }
    pid_t p = fork();
    if (p == 0) {
        setsid(); if (!use_socketpair) ioctl(s, TIOCSCTTY, 0);
        dup2(s, 0); dup2(s, 1); close(m); if (s > 1) close(s);
        execl("/bin/sh", "sh", "-c", cmd, (char *)NULL); _exit(127);
    }
    /* keep our copy of the slave open: the master then never reports hang-up (EIO), so
     * the last bytes a program writes just before it exits are not lost; a real serial
     * line does not lose them either */
    if (use_socketpair) close(s);
    fcntl(m, F_SETFL, O_NONBLOCK); *master = m; return p;
}

int main(int argc, char **argv) {
    double rate = 0, lat = 0, timeout = 600, delay = 0.2; int o;
    unsigned long long stall_at = 0; double stall_ms = 0, stall_until = 0; int stalled = 0;
    while ((o = getopt(argc, argv, "r:l:t:d:Sz:e:x:u:s:F:")) != -1) {
        if (o == 'S') { use_socketpair = 1; continue; }
        if (o == 'z') { rng = strtoull(optarg, 0, 10) * 2654435761ull + 88172645463325252ull; if (!rng) rng = 1; continue; }
        if (o == 'e') { e_n = strtoul(optarg, 0, 10); continue; }
        if (o == 'x') { x_n = strtoul(optarg, 0, 10); continue; }
        if (o == 'u') { u_n = strtoul(optarg, 0, 10); continue; }
        if (o == 'F') { fault_from = strtoul(optarg, 0, 10); continue; }
        if (o == 's') { stall_at = strtoull(optarg, 0, 10); const char *c = strchr(optarg, ':'); stall_ms = c ? atof(c + 1) : 1000; continue; }
        if (o == 'r') rate = atof(optarg); else if (o == 'l') lat = atof(optarg) / 1000; else if (o == 't') timeout = atof(optarg);
        else if (o == 'd') delay = atof(optarg) / 1000;
        else return 2; }
    if (argc - optind != 2) { fprintf(stderr, "usage: %s [-r B/s] [-l ms] [-t s] SENDER RECEIVER\n", argv[0]); return 2; }
    signal(SIGPIPE, SIG_IGN);
    int fd[2] = { -1, -1 }; pid_t pid[2] = { -1, -1 }; int st[2] = { -1, -1 }, alive[2] = { 1, 1 }, open_[2] = { 0, 1 };
    double t0 = now(), tstart = t0 + delay; int started = 0;
    pid[1] = spawn(argv[optind + 1], &fd[1]);
    Dir dir[2]; memset(dir, 0, sizeof dir); dir[0].last = dir[1].last = t0;   /* dir[i]: from side i to side 1-i */
    static char buf[65536], fbuf[2 * 65536];
    unsigned long long delivered0 = 0;
    double t_done = 0;   /* when the receiver exited: the transfer is complete then */
    /* run while the receiver lives; afterwards keep relaying for up to 2 s while the
     * sender lives, so what is still in flight (the last ACK, delayed by the latency)
     * reaches it and it can finish cleanly */
    while (alive[1] || (alive[0] && now() - t_done < 2)) {
        double t = now();
        if (!started && t >= tstart) { tstart = t; pid[0] = spawn(argv[optind], &fd[0]); open_[0] = 1; started = 1; }
        if (t - t0 > timeout) { fprintf(stderr, "linkrelay: timeout\n"); for (int i = 0; i < 2; i++) if (pid[i] > 0) kill(pid[i], SIGKILL); break; }
        double next = t + 0.05;
        for (int i = 0; i < 2; i++) {           /* deliver what is due */
            Dir *d = &dir[i]; int to = 1 - i;
            if (!open_[to]) { d->head = d->tail; continue; }
            if (i == 0 && stall_ms > 0 && !stalled && delivered0 >= stall_at) { stalled = 1; stall_until = t + stall_ms / 1000; }
            if (i == 0 && t < stall_until) { if (stall_until < next) next = stall_until; continue; }
            size_t n = deliverable(d, t, lat, rate, &next);
            if (n) {
                ssize_t w = write(fd[to], d->q + d->head, n);
                if (w > 0) { d->head += w; if (rate > 0) d->tokens -= w; if (i == 0) delivered0 += w; }
                else if (w < 0 && errno != EAGAIN) open_[to] = 0;
                if (d->head < d->tail && w != (ssize_t)n) { double e = t + 0.0005; if (e < next) next = e; }
            }
        }
        struct pollfd p[2]; int np = 0, idx[2];
        for (int i = 0; i < 2; i++) if (open_[i]) { p[np].fd = fd[i]; p[np].events = POLLIN; idx[np++] = i; }
        int ms = (int)((next - now()) * 1000); if (ms < 0) ms = 0; if (ms > 50) ms = 50;
        if (dir[0].head < dir[0].tail || dir[1].head < dir[1].tail) if (ms > 1) ms = 1;
        /* a program whose line closed is exiting: look for its exit within a millisecond, not
         * at the next 50 ms tick (the elapsed time ends there) */
        for (int i = 0; i < 2; i++) if (alive[i] && pid[i] > 0 && !open_[i] && ms > 1) ms = 1;
        poll(p, np, ms);
        for (int k = 0; k < np; k++) {
            int i = idx[k];
            if (p[k].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = read(fd[i], buf, sizeof buf);
                if (n > 0) {
                    dir[i].total += n;
                    if (e_n || x_n || u_n) { size_t k = faults(i, buf, n, fbuf); if (k) push(&dir[i], fbuf, k, now()); }
                    else push(&dir[i], buf, n, now());
                }
                else if (n == 0 || (n < 0 && errno != EAGAIN)) open_[i] = 0;
            }
        }
        for (int i = 0; i < 2; i++) if (alive[i] && pid[i] > 0 && waitpid(pid[i], &st[i], WNOHANG) == pid[i]) {
            alive[i] = 0; if (i == 1) t_done = now(); }
    }
    if (t_done == 0) t_done = now();
    double el = t_done - tstart;
    /* hang up both lines; give a sender that is still waiting 5 s to notice, then end it */
    close(fd[0]); close(fd[1]);
    for (int i = 0; i < 2; i++) if (alive[i] && pid[i] > 0) {
        for (int k = 0; k < 50 && waitpid(pid[i], &st[i], WNOHANG) != pid[i]; k++) usleep(100000);
        if (waitpid(pid[i], &st[i], WNOHANG) == 0) { kill(pid[i], SIGKILL); waitpid(pid[i], &st[i], 0); }
    }
    if (e_n || x_n || u_n || stall_ms > 0)
        fprintf(stderr, "linkrelay: faults: %lu flipped, %lu dropped, %lu doubled, stall %s\n", n_flip, n_drop, n_dup, stalled ? "yes" : "no");
    printf("%.0f\t%.0f\t%.3f\t%llu\t%llu\t%d\t%d\n", rate, lat * 1000, el, dir[0].total, dir[1].total,
           WIFEXITED(st[0]) ? WEXITSTATUS(st[0]) : -1, WIFEXITED(st[1]) ? WEXITSTATUS(st[1]) : -1);
    return 0;
}
