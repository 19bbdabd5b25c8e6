// Reads standard input at 192000 bytes a second (48 kHz stereo S16) through a
// small pipe buffer, so that a writer into the pipe runs in real time.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

static int64_t now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

int main() {
  fcntl(0, F_SETPIPE_SZ, 4096);
  char buf[960];  // 2.5 ms of sound
  int64_t start = 0;
  int64_t total = 0;
  for (;;) {
    if (total && !start) start = now_us();  // pace from the first bytes on
    int64_t due = start + total * 1000000 / 192000;
    int64_t wait = due - now_us();
    if (start && wait > 0) usleep((useconds_t)wait);
    // Late by a stall of this process: go on from now rather than catch up
    // in a burst, as a sound card would.
    if (start && wait < -20000) start -= wait;
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    total += n;
  }
}
