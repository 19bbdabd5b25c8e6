// The record a fake script engine shares with the tests that load it: the
// lines it logged, under a mutex, and an eventfd that its threads signal.
#pragma once

#include <pthread.h>
#include <stddef.h>

typedef struct FakeScriptLog {
  pthread_mutex_t mutex;
  char text[1 << 16];
  size_t len;
  int thread_fd;  // an eventfd, counted up when a thread of the engine is done
} FakeScriptLog;
