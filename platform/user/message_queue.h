// USER's message queue: posted messages and the quit request, and the one place where loops
// take their next message (posted, then paints, then input).
#ifndef PLATFORM_MESSAGE_QUEUE_H
#define PLATFORM_MESSAGE_QUEUE_H

#include <deque>

#include "platform/win16.h"

namespace win16 {

struct MessageQueue {
  std::deque<MSG> posted;
  bool quit = false;
  int16_t quit_code = 0;
  bool polling = false;  // the polling service is delivering paints
};

// The next message for a loop: a posted one, the quit request, a paint, then input turned into
// a message. wait=false never waits for input. False when nothing came (with wait: the input
// has run out, or the screen is closed and no dialog is open).
bool FetchMessage(MSG* msg, bool wait);
// A loop that waited found the input run out: counted, and said on stderr.
void NoteInputExhausted(const char* where);

}  // namespace win16

#endif
