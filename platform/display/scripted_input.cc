// The scripted input source: a timed list of events replayed on a virtual clock.
#include "platform/display/scripted_input.h"

#include <algorithm>

#include "platform/win16.h"

namespace win16 {

// Builds a list of timed events, then replays it against a virtual clock. Building calls stamp
// each event with the script's time, which is separate from the running clock. At run time two
// indices walk the same list: one for events already reflected in the cursor and keys, one for
// events handed to the message loop, so polling can run ahead of delivery.
void ScriptedInput::add(InputEvent e) {
  e.time = script_time_;
  events_.push_back(e);
  script_time_ += step_;
}

// Replay follows the order of adding, so going back to an earlier time does not move an event
// ahead of those already added.
ScriptedInput& ScriptedInput::at(uint32_t ms) {
  script_time_ = ms;
  return *this;
}

ScriptedInput& ScriptedInput::wait(uint32_t ms) {
  script_time_ += ms;
  return *this;
}

ScriptedInput& ScriptedInput::move(int x, int y) {
  script_cursor_ = {x, y};
  add({InputEvent::kMouseMove, 0, script_cursor_, 0});
  return *this;
}

ScriptedInput& ScriptedInput::press() {
  add({InputEvent::kButtonDown, 0, script_cursor_, VK_LBUTTON});
  return *this;
}

ScriptedInput& ScriptedInput::release() {
  add({InputEvent::kButtonUp, 0, script_cursor_, VK_LBUTTON});
  return *this;
}

ScriptedInput& ScriptedInput::click(int x, int y) {
  return move(x, y).press().release();
}

ScriptedInput& ScriptedInput::down(int vk) {
  add({InputEvent::kKeyDown, 0, script_cursor_, vk});
  return *this;
}

ScriptedInput& ScriptedInput::up(int vk) {
  add({InputEvent::kKeyUp, 0, script_cursor_, vk});
  return *this;
}

ScriptedInput& ScriptedInput::key(int vk) {
  return down(vk).up(vk);
}

ScriptedInput& ScriptedInput::type(std::string_view text) {
  for (char c : text) add({InputEvent::kChar, 0, script_cursor_, static_cast<unsigned char>(c)});
  return *this;
}

ScriptedInput& ScriptedInput::close() {
  add({InputEvent::kClose, 0, script_cursor_, 0});
  return *this;
}

void ScriptedInput::apply_due() {
  // Stops at the first event not yet due; one stamped exactly now counts as due.
  while (applied_ < events_.size() && events_[applied_].time <= now_) {
    const InputEvent& e = events_[applied_++];
    switch (e.kind) {
      case InputEvent::kMouseMove:
        cursor_ = e.pos;
        break;
      case InputEvent::kButtonDown:
      case InputEvent::kKeyDown:
        cursor_ = e.pos;
        keys_[e.key & 0xFF] = true;
        break;
      case InputEvent::kButtonUp:
      case InputEvent::kKeyUp:
        cursor_ = e.pos;
        keys_[e.key & 0xFF] = false;
        break;
      case InputEvent::kChar:
        break;
      case InputEvent::kClose:
        closed_ = true;
        break;
    }
  }
}

Point ScriptedInput::cursor() {
  apply_due();
  Point p = cursor_;
  ++now_;
  return p;
}

bool ScriptedInput::key_down(int vk) {
  apply_due();
  // Closing overrides keys still marked as held, so a polling loop sees them released.
  bool down = !closed_ && keys_[vk & 0xFF];
  ++now_;
  return down;
}

uint32_t ScriptedInput::ticks() {
  uint32_t t = now_++;
  // Runs after the clock has moved: a call returning 4 already applies an event due at 5.
  apply_due();
  return t;
}

std::optional<InputEvent> ScriptedInput::next_event(bool wait) {
  if (delivered_ > 0 && events_[delivered_ - 1].kind == InputEvent::kClose)
    return InputEvent{InputEvent::kClose, now_, cursor_, 0};  // later events never come
  if (delivered_ == events_.size()) return std::nullopt;
  const InputEvent& e = events_[delivered_];
  if (e.time > now_) {
    if (!wait) return std::nullopt;
    // With the clock at 12 and the event at 30, waiting jumps to 30; an overdue event leaves the
    // clock alone.
    now_ = e.time;
  }
  ++delivered_;
  // Brings the key state up to date before the caller handles the event.
  apply_due();
  return e;
}

}  // namespace win16
