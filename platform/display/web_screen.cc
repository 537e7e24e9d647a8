// The canvas as display and input source. Events arrive from the page through
// shard_web_event; next_event(wait) with nothing queued suspends the program (Asyncify) until
// the page has one.
#include "platform/display/web_screen.h"

#include <emscripten/emscripten.h>

#include <deque>
#include <memory>

#include "platform/display/input_source.h"
#include "platform/display/screen.h"
#include "platform/gdi/device_context.h"
#include "platform/win16.h"

// The page's side, in web/web_screen.js.
extern "C" void shard_web_present(const uint32_t* pixels, int width, int height);
extern "C" void shard_web_wait();  // returns when an event is queued, or the page closed
extern "C" void shard_web_beep();
extern "C" void shard_web_pause();  // the page has its turn, then the program goes on

namespace win16 {
namespace {

class Canvas : public InputSource, public Display {
 public:
  // A loop that polls (the slider's drag) waits for no event: now and then it lets the page
  // have its turn, which is when the browser delivers the mouse and the keys.
  Point cursor() override {
    breathe();
    return mouse_;
  }
  bool key_down(int vk) override {
    breathe();
    return vk >= 0 && vk < 256 && down_[vk];
  }
  uint32_t ticks() override { return static_cast<uint32_t>(emscripten_get_now()); }

  std::optional<InputEvent> next_event(bool wait) override {
    while (events_.empty()) {
      if (closed_) return InputEvent{InputEvent::kClose, ticks(), mouse_, 0};
      if (!wait) return std::nullopt;
      shard_web_wait();
    }
    InputEvent e = events_.front();
    events_.pop_front();
    return e;
  }

  void present(const Surface& framebuffer) override {
    shard_web_present(framebuffer.pixels.data(), framebuffer.width, framebuffer.height);
  }
  void beep() override { shard_web_beep(); }

  void breathe() {
    constexpr double kTurnMs = 10;
    if (emscripten_get_now() - breathed_ < kTurnMs) return;
    shard_web_pause();
    breathed_ = emscripten_get_now();
  }

  // What the page reports. Device state follows the events as they arrive, as a polling loop
  // (the slider's drag) reads it live.
  void take(InputEvent e) {
    if (e.kind == InputEvent::kClose) {
      closed_ = true;
      return;
    }
    if (e.kind == InputEvent::kMouseMove || e.kind == InputEvent::kButtonDown ||
        e.kind == InputEvent::kButtonUp)
      mouse_ = e.pos;
    else
      e.pos = mouse_;
    if ((e.kind == InputEvent::kKeyDown || e.kind == InputEvent::kButtonDown) && e.key > 0 &&
        e.key < 256)
      down_[e.key] = true;
    if ((e.kind == InputEvent::kKeyUp || e.kind == InputEvent::kButtonUp) && e.key > 0 &&
        e.key < 256)
      down_[e.key] = false;
    events_.push_back(e);
  }

 private:
  std::deque<InputEvent> events_;
  Point mouse_;
  bool down_[256] = {};
  bool closed_ = false;
  double breathed_ = 0;
};

std::shared_ptr<Canvas>& current() {
  static std::shared_ptr<Canvas> c;
  return c;
}

}  // namespace

WebScreen::WebScreen(Size size) {
  current() = std::make_shared<Canvas>();
  SetScreenSize(size.width, size.height);
  SetInputSource(current());
  SetDisplay(current());
}

WebScreen::~WebScreen() {
  PresentScreen();  // the windows are gone: the canvas shows none of them any more
  SetDisplay(nullptr);
  SetInputSource(nullptr);
  current().reset();
}

}  // namespace win16

// kind: an InputEvent kind; x, y: canvas pixels; key: the virtual key, or the character.
extern "C" EMSCRIPTEN_KEEPALIVE void shard_web_event(int kind, int x, int y, int key) {
  if (auto& c = win16::current())
    c->take(win16::InputEvent{static_cast<win16::InputEvent::Kind>(kind),
                              static_cast<uint32_t>(emscripten_get_now()),
                              {x, y},
                              key});
}
