/* The engine's own threads: a team that works through the pieces of one job together with the
   calling thread. It is started for the job and joined before the job returns, so no thread of
   the module outlives the call of the entry point that started it. */
#include "engine/engine.h"

#ifndef SHARD_ONE_THREAD
#include <atomic>
#include <thread>
#endif

struct Team {
#ifndef SHARD_ONE_THREAD
  std::atomic<int32_t> next;
#else
  int32_t next;
#endif
  int32_t pieces;
  PieceProc proc;
  void* arg;
};

static void work(Team* team) {
  for (int32_t i = team->next++; i < team->pieces; i = team->next++) team->proc(i, team->arg);
}

#ifndef SHARD_ONE_THREAD

/* A thread's start costs about what colouring this many pixels does. */
constexpr int64_t kTeamPixels = 512;
constexpr int16_t kMaxTeam = 16;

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
  Team team;
  team.next = 0;
  team.pieces = pieces;
  team.proc = proc;
  team.arg = arg;
  std::thread helpers[kMaxTeam - 1];
  int16_t started = 0;
  for (; started < size - 1 && started < kMaxTeam - 1; started++) {
    /* A thread the system cannot start leaves its pieces to the others: the same bytes. The
       library reports that by exception, which must not leave the module. */
    try {
      helpers[started] = std::thread(work, &team);
    } catch (...) {
      break;
    }
  }
  work(&team);
  for (int16_t i = 0; i < started; i++) helpers[i].join(); /* blocks: nobody spins */
}

#else

int16_t teamsize(int32_t pieces, int64_t pixels) {
  (void)pieces;
  (void)pixels;
  return 1;
}

void runteam(int16_t size, int32_t pieces, PieceProc proc, void* arg) {
  (void)size;
  Team team = {0, pieces, proc, arg};
  work(&team);
}

#endif
