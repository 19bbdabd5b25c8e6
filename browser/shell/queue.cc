// Fetch jobs on a fixed set of worker threads: a priority and a normal
// queue, a done list, one mutex and one condition over the three.
#include "queue.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct JobList {
  FetchJob *head = nullptr;
  FetchJob *tail = nullptr;
};

pthread_mutex_t queue_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t queue_cond = PTHREAD_COND_INITIALIZER;
JobList priority_queue, normal_queue, done_list;
int wake_read = -1, wake_write = -1;

// List operations; the queue mutex is held.
void list_push(JobList &list, FetchJob *job) {
  job->next = nullptr;
  if (list.tail)
    list.tail->next = job;
  else
    list.head = job;
  list.tail = job;
}

FetchJob *list_pop(JobList &list) {
  FetchJob *job = list.head;
  if (!job) return nullptr;
  list.head = job->next;
  if (!list.head) list.tail = nullptr;
  job->next = nullptr;
  return job;
}

// Unlinks the owner's jobs without a spool onto the front of dropped.
void list_take_owner(JobList &list, int owner, FetchJob *&dropped) {
  FetchJob *kept_tail = nullptr;
  FetchJob **link = &list.head;
  while (FetchJob *job = *link) {
    if (job->owner == owner && !job->response.spool) {
      *link = job->next;
      job->next = dropped;
      dropped = job;
    } else {
      kept_tail = job;
      link = &job->next;
    }
  }
  list.tail = kept_tail;
}

char *copy_text(const char *text) {
  if (!text) return nullptr;
  char *copy = strdup(text);
  if (!copy) abort();
  return copy;
}

void write_byte(unsigned char byte) {
  if (wake_write < 0) return;
  ssize_t n;
  do n = write(wake_write, &byte, 1);
  while (n < 0 && errno == EINTR);
}

FetchJob *next_job() {
  pthread_mutex_lock(&queue_mutex);
  FetchJob *job;
  while (!(job = list_pop(priority_queue)) && !(job = list_pop(normal_queue)))
    pthread_cond_wait(&queue_cond, &queue_mutex);
  pthread_mutex_unlock(&queue_mutex);
  return job;
}

void run_job(FetchJob *job) {
  Request req{};
  req.url = job->url;
  req.body = job->body;
  req.body_len = job->body ? strlen(job->body) : 0;
  req.page_url = job->page_url;
  req.flags = job->flags;
  job->ok = net_fetch(&req, &job->response) == 0;
}

void *worker(void *) {
  for (;;) {
    FetchJob *job = next_job();
    if (job->tag == -1) {
      net_preconnect(job->url, static_cast<int>(job->flags));
      job_free(job);
      continue;
    }
    run_job(job);
    pthread_mutex_lock(&queue_mutex);
    list_push(done_list, job);
    pthread_mutex_unlock(&queue_mutex);
    write_byte(1);
  }
  return nullptr;
}

int start_workers(int count) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int started = 0;
  for (int i = 0; i < count; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, &attr, worker, nullptr) == 0) ++started;
  }
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace

extern "C" {

int fetch_start(int workers) {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
  wake_read = fds[0];
  wake_write = fds[1];
  // Without a worker every load would wait for ever.
  if (start_workers(workers) == 0) {
    close(fds[0]);
    close(fds[1]);
    wake_read = wake_write = -1;
    return -1;
  }
  return wake_read;
}

FetchJob *fetch_add(const char *url, const char *body, const char *page_url, int tag, int owner, int priority,
                    uint32_t flags, FetchSpool *spool) {
  FetchJob *job = static_cast<FetchJob *>(calloc(1, sizeof *job));
  if (!job) abort();
  job->url = copy_text(url);
  job->body = copy_text(body);
  job->page_url = copy_text(page_url);
  job->tag = tag;
  job->owner = owner;
  job->flags = flags;
  job->response.spool = spool;
  pthread_mutex_lock(&queue_mutex);
  list_push(priority ? priority_queue : normal_queue, job);
  pthread_cond_signal(&queue_cond);
  pthread_mutex_unlock(&queue_mutex);
  return job;
}

FetchJob *fetch_done(void) {
  if (wake_read >= 0) {
    char drain[64];
    ssize_t n;
    do n = read(wake_read, drain, sizeof drain);
    while (n > 0 || (n < 0 && errno == EINTR));
  }
  pthread_mutex_lock(&queue_mutex);
  FetchJob *job = list_pop(done_list);
  pthread_mutex_unlock(&queue_mutex);
  return job;
}

void fetch_wake(void) {
  write_byte(0);
}

void fetch_preconnect(const char *url, int count, int owner) {
  for (int i = 0; i < count; ++i)
    fetch_add(url, nullptr, nullptr, -1, owner, 1, static_cast<uint32_t>(count), nullptr);
}

void fetch_drop(int owner) {
  FetchJob *dropped = nullptr;
  pthread_mutex_lock(&queue_mutex);
  list_take_owner(priority_queue, owner, dropped);
  list_take_owner(normal_queue, owner, dropped);
  pthread_mutex_unlock(&queue_mutex);
  while (FetchJob *job = dropped) {
    dropped = job->next;
    job_free(job);
  }
}

void job_free(FetchJob *job) {
  if (!job) return;
  if (FetchSpool *spool = job->response.spool) {
    if (spool->state == 2 && spool->path[0]) unlink(spool->path);
    free(spool->headers);
    free(spool);
    job->response.spool = nullptr;
  }
  response_free(&job->response);
  free(job->url);
  free(job->body);
  free(job->page_url);
  free(job);
}

}  // extern "C"
