/* The engine's own threads: a team that works through the pieces of one job together with the
   calling thread. The helpers are started by the first job of a run that wants them and wait,
   blocked, from job to job; endteam() joins them when the run ends. A job returns as soon as its
   pieces are done: a helper the system has not run yet by then is not waited for, and finds
   nothing left when it wakes. On a busy machine that is the difference between a band coloured
   by whoever has a processor and one that waits a time slice for each late thread. */
#include "engine/engine.h"

#ifndef SHARD_ONE_THREAD
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#endif

#ifndef SHARD_ONE_THREAD

/* A thread's start costs about what colouring this many pixels does. */
constexpr int64_t kTeamPixels = 512;
constexpr int16_t kMaxTeam = 16;

struct Team {
  std::mutex lock;
  std::condition_variable wake; /* a job is posted, or the team ends */
  std::condition_variable idle; /* the last helper left the job */
  std::thread helpers[kMaxTeam - 1];
  int16_t started = 0;
  uint32_t job = 0;  /* jobs posted so far */
  bool open = false; /* the current job still takes helpers */
  bool ending = false;
  int16_t inside = 0; /* helpers working on the current job */
  std::atomic<int32_t> next{0};
  int32_t pieces = 0;
  PieceProc proc = nullptr;
  void* arg = nullptr;
};

static Team* team; /* null: no helpers */

static void work(Team* t) {
  for (int32_t i = t->next++; i < t->pieces; i = t->next++) t->proc(i, t->arg);
}

static void help(Team* t) {
  std::unique_lock<std::mutex> hold(t->lock);
  uint32_t done = 0; /* the last job this helper took part in */
  for (;;) {
    t->wake.wait(hold, [&] { return t->ending || (t->open && t->job != done); });
    if (t->ending) return;
    done = t->job;
    t->inside++;
    hold.unlock();
    work(t);
    hold.lock();
    if (--t->inside == 0) t->idle.notify_one();
  }
}

static int16_t cores() {
  static int16_t known = 0; /* asked once: the answer reads the system's files */
  if (known == 0) {
    const unsigned n = std::thread::hardware_concurrency();
    known = static_cast<int16_t>(n == 0 ? 1 : n < static_cast<unsigned>(kMaxTeam) ? n : kMaxTeam);
  }
  return known;
}

int16_t teamsize(int32_t pieces, int64_t pixels) {
  int64_t n = cores();
  if (pieces < n) n = pieces;
  if (pixels / kTeamPixels < n) n = pixels / kTeamPixels;
  return static_cast<int16_t>(n < 1 ? 1 : n);
}

void runteam(int16_t size, int32_t pieces, PieceProc proc, void* arg) {
  if (size > 1 && team == nullptr) team = new (std::nothrow) Team; /* none: the caller alone */
  Team* t = team;
  if (t == nullptr || size < 2) {
    for (int32_t i = 0; i < pieces; i++) proc(i, arg);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(t->lock);
    t->next = 0;
    t->pieces = pieces;
    t->proc = proc;
    t->arg = arg;
    t->job++;
    t->open = true;
  }
  t->wake.notify_all();
  for (; t->started < size - 1 && t->started < kMaxTeam - 1; t->started++) {
    /* A thread the system cannot start leaves its pieces to the others: the same bytes. The
       library reports that by exception, which must not leave the module. */
    try {
      t->helpers[t->started] = std::thread(help, t);
    } catch (...) {
      break;
    }
  }
  work(t);
  std::unique_lock<std::mutex> hold(t->lock);
  t->open = false;
  t->idle.wait(hold, [&] { return t->inside == 0; }); /* blocks: nobody spins */
}

void endteam() {
  Team* t = team;
  if (t == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(t->lock);
    t->ending = true;
  }
  t->wake.notify_all();
  for (int16_t i = 0; i < t->started; i++) t->helpers[i].join();
  delete t;
  team = nullptr;
}

#else

int16_t teamsize(int32_t pieces, int64_t pixels) {
  (void)pieces;
  (void)pixels;
  return 1;
}

void runteam(int16_t size, int32_t pieces, PieceProc proc, void* arg) {
  (void)size;
  for (int32_t i = 0; i < pieces; i++) proc(i, arg);
}

void endteam() {}

#endif
