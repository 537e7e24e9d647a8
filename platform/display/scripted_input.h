// Scripted input for tests: mouse moves, presses, releases, keys and typed text, each at a
// time on a virtual clock.
//
// The clock: every reading of the state (cursor, key state, tick count) advances it by 1 ms,
// so a loop that polls without taking messages sees the script unfold; a loop that waits for
// a message jumps the clock to the next event's time. The state at any moment is that left by
// the events due by then.
#ifndef PLATFORM_SCRIPTED_INPUT_H
#define PLATFORM_SCRIPTED_INPUT_H

#include <array>
#include <string_view>
#include <vector>

#include "platform/display/input_source.h"

namespace win16 {

class ScriptedInput : public InputSource {
 public:
  // Building: each step happens at the script's time, which then moves on by step_ms.
  ScriptedInput& at(uint32_t ms);  // absolute time of the next step
  ScriptedInput& wait(uint32_t ms);
  ScriptedInput& move(int x, int y);
  ScriptedInput& press();  // left button, at the current cursor position
  ScriptedInput& release();
  ScriptedInput& click(int x, int y);  // move, press, release
  ScriptedInput& down(int vk);         // a key held from now on
  ScriptedInput& up(int vk);
  ScriptedInput& key(int vk);  // down and up
  ScriptedInput& type(std::string_view text);
  // The person closes the screen: from then on every key and the button are up, and the
  // source reports kClose at every look, as a closed window does.
  ScriptedInput& close();
  void set_step(uint32_t ms) { step_ = ms; }

  // Run-time.
  Point cursor() override;
  bool key_down(int vk) override;
  uint32_t ticks() override;
  std::optional<InputEvent> next_event(bool wait) override;
  uint32_t now() const { return now_; }
  size_t pending_events() const { return events_.size() - delivered_; }

 private:
  void add(InputEvent e);
  void apply_due();

  std::vector<InputEvent> events_;
  uint32_t script_time_ = 0;
  uint32_t step_ = 10;
  Point script_cursor_;

  uint32_t now_ = 0;
  size_t applied_ = 0, delivered_ = 0;
  Point cursor_;
  std::array<bool, 256> keys_{};
  bool closed_ = false;
};

}  // namespace win16

#endif
