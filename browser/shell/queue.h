// The fetch queue: jobs run on worker threads and come back to the main
// thread through a done list and a wake-up pipe.
#pragma once

#include "net.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FetchJob {
  char *url;
  char *body;            // NULL for none; its length is its text length
  char *page_url;        // NULL for a top-level load
  int tag;               // -1 marks a preconnect job
  uint32_t flags;        // request flags; for a preconnect job, the wanted count
  int owner;             // load number of the shell that queued it
  int ok;                // 1 when net_fetch returned 0
  NetResponse response;  // response.spool carries the job's spool
  struct FetchJob *next;
} FetchJob;

// Starts that many detached workers; the pipe's read end, or -1 when the
// pipe cannot be made or not one worker starts.
int fetch_start(int workers);
// Queues an owned copy of the texts; the job belongs to the queue until
// fetch_done hands it back.
FetchJob *fetch_add(const char *url, const char *body, const char *page_url, int tag, int owner, int priority,
                    uint32_t flags, FetchSpool *spool);
// Drains the pipe and returns one finished job (the caller's, for job_free), or NULL.
FetchJob *fetch_done(void);
void fetch_wake(void);
void fetch_preconnect(const char *url, int count, int owner);
// Frees the queued jobs of an owner that have no spool; taken jobs stay.
void fetch_drop(int owner);
void job_free(FetchJob *job);

#ifdef __cplusplus
}
#endif
