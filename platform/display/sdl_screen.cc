// The SDL2 window as the platform's display and input source: the framebuffer shown on the
// window's surface, SDL's events turned into the platform's input events (closing the window
// among them, and Alt+F4), the device state read live for polling loops, and the beep as a short
// tone.
#include "platform/display/sdl_screen.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

#include "platform/display/input_source.h"
#include "platform/display/screen.h"
#include "platform/gdi/device_context.h"

namespace win16 {
namespace {

// SDL2, opened with the first window: most runs show none, and the library, with the X,
// Wayland and sound libraries it brings, costs every start of a host some milliseconds.
#define SHARD_SDL_ENTRIES(X) \
  X(CloseAudioDevice)        \
  X(ConvertPixels)           \
  X(CreateWindow)            \
  X(DestroyWindow)           \
  X(GetDisplayUsableBounds)  \
  X(GetError)                \
  X(GetKeyboardState)        \
  X(GetMouseState)           \
  X(GetScancodeFromKey)      \
  X(GetTicks)                \
  X(GetWindowSize)           \
  X(GetWindowSurface)        \
  X(InitSubSystem)           \
  X(LockSurface)             \
  X(OpenAudioDevice)         \
  X(PauseAudioDevice)        \
  X(PollEvent)               \
  X(QueueAudio)              \
  X(Quit)                    \
  X(SetHint)                 \
  X(SetHintWithPriority)     \
  X(StartTextInput)          \
  X(UnlockSurface)           \
  X(UpdateWindowSurface)     \
  X(WaitEventTimeout)

struct SdlLibrary {
#define SHARD_SDL_ENTRY(name) decltype(&::SDL_##name) name = nullptr;
  SHARD_SDL_ENTRIES(SHARD_SDL_ENTRY)
#undef SHARD_SDL_ENTRY
};

const SdlLibrary* sdl = nullptr;  // set before any window: every use of SDL comes after one

// Loaded once and kept; null with the loader's reason in `why`.
const SdlLibrary* OpenSdl(std::string* why) {
  static std::string problem;
  static const SdlLibrary* const library = []() -> const SdlLibrary* {
    static SdlLibrary entries;
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    bool found = handle != nullptr;
#define SHARD_SDL_ENTRY(name)                                                                      \
  if (found)                                                                                       \
    found =                                                                                        \
        (entries.name = reinterpret_cast<decltype(&::SDL_##name)>(dlsym(handle, "SDL_" #name))) != \
        nullptr;
    SHARD_SDL_ENTRIES(SHARD_SDL_ENTRY)
#undef SHARD_SDL_ENTRY
    if (found) return &entries;
    const char* error = dlerror();
    problem = std::string("SDL2 cannot be loaded (") + (error ? error : "libSDL2-2.0.so.0") + ")";
    return nullptr;
  }();
  if (!library) *why = problem;
  return library;
}

constexpr uint32_t kPresentInterval = 10;  // ms: polling loops present far more often than that
constexpr int kWaitSlice = 50;             // ms between looks at `stop` while waiting

struct KeyPair {
  int vk;
  SDL_Keycode sym;
};
constexpr KeyPair kKeys[] = {
    {VK_BACK, SDLK_BACKSPACE},  {VK_TAB, SDLK_TAB},       {VK_RETURN, SDLK_RETURN},
    {VK_RETURN, SDLK_KP_ENTER}, {VK_SHIFT, SDLK_LSHIFT},  {VK_SHIFT, SDLK_RSHIFT},
    {VK_CONTROL, SDLK_LCTRL},   {VK_CONTROL, SDLK_RCTRL}, {VK_ESCAPE, SDLK_ESCAPE},
    {0x20, SDLK_SPACE},         {VK_END, SDLK_END},       {VK_HOME, SDLK_HOME},
    {VK_LEFT, SDLK_LEFT},       {VK_UP, SDLK_UP},         {VK_RIGHT, SDLK_RIGHT},
    {VK_DOWN, SDLK_DOWN},       {VK_DELETE, SDLK_DELETE},
};

int VirtualKey(SDL_Keycode sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
  if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + (sym - SDLK_0);
  for (const KeyPair& k : kKeys)
    if (k.sym == sym) return k.vk;
  return 0;
}

bool ScancodeDown(const Uint8* state, SDL_Keycode sym) {
  SDL_Scancode code = sdl->GetScancodeFromKey(sym);
  return code != SDL_SCANCODE_UNKNOWN && state[code];
}

// Code points of typed text; those above 255 have no character in the platform's code page.
std::vector<uint32_t> DecodeUtf8(const char* text) {
  std::vector<uint32_t> out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    int extra = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : 0;
    uint32_t c = extra ? *p & (0x3F >> extra) : *p;
    ++p;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i) c = (c << 6) | (*p++ & 0x3F);
    out.push_back(c);
  }
  return out;
}

// The sound library's own complaints (eight lines on stderr for every attempt on a machine
// without a sound card) are not the person's business: a beep that cannot sound rings the
// terminal's bell instead. SDL loads the library itself; loading it here first, and keeping it
// loaded, makes its error handler the one SDL's copy uses.
void QuietAlsaLibrary(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  static void* const library = [] {
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return lib;  // SDL will not find it either
    if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(lib, "snd_lib_error_set_handler")))
      set(&QuietAlsaLibrary);
    return lib;
  }();
  (void)library;
}

constexpr auto kX11Patience = std::chrono::seconds(3);

// Whether the X server named by DISPLAY answers: Xlib's own connection (authentication and all)
// on a thread of its own, since a host that drops the packets, or a server that is stopped,
// keeps it waiting for ever. When it has not answered in time the thread is left behind,
// blocked, and the display is given up. Empty when it answered, or when Xlib is not there to ask
// (SDL then finds out for itself).
std::string UnreachableX11(const char* display) {
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return {};
  auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
  auto close = reinterpret_cast<int (*)(void*)>(dlsym(lib, "XCloseDisplay"));
  if (!open || !close) return {};
  auto answered = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answered->get_future();
  std::thread([answered, open, close, name = std::string(display)] {
    void* connection = open(name.c_str());
    if (connection) close(connection);
    answered->set_value(connection != nullptr);
  }).detach();
  const std::string what = std::string("the X display ") + display + " (DISPLAY)";
  if (result.wait_for(kX11Patience) != std::future_status::ready) return what + " does not answer";
  if (!result.get()) return what + " cannot be reached";
  return {};
}

// The video drivers that show a person a window, each with the variable that names its display.
// SDL on its own would fall back to drawing off the screen, where the dialog would wait for ever
// for input that cannot come.
struct WindowDriver {
  const char* name;
  const char* variable;
  std::string (*unreachable)(const char* display);  // why not, or empty when it may work
};

// Whether a Wayland compositor listens where WAYLAND_DISPLAY points: looked at here, since the
// Wayland library, asked by SDL, says why not on stderr itself.
std::string UnreachableWayland(const char* display) {
  std::string path = display;
  const std::string what = "the Wayland display " + path + " (WAYLAND_DISPLAY)";
  if (path.front() != '/') {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || *dir != '/') return what + " cannot be found: XDG_RUNTIME_DIR is not set";
    path = std::string(dir) + "/" + path;
  }
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return what + " cannot be reached";
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};  // SDL then finds out for itself
  // A listening socket that is busy says so at once; only one that nobody listens on refuses.
  bool refused = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                 errno != EAGAIN && errno != EINPROGRESS;
  close(fd);
  return refused ? what + " cannot be reached" : std::string();
}

constexpr WindowDriver kWindowDrivers[] = {{"x11", "DISPLAY", &UnreachableX11},
                                           {"wayland", "WAYLAND_DISPLAY", &UnreachableWayland}};

// SDL's video with the first window driver whose display works, the one SDL_VIDEODRIVER names
// tried first. False with the first reason met.
bool InitWindowVideo(std::string* why) {
  std::vector<const WindowDriver*> order;
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  for (const WindowDriver& d : kWindowDrivers)
    if (chosen && std::strcmp(chosen, d.name) == 0)
      order.insert(order.begin(), &d);
    else
      order.push_back(&d);
  for (const WindowDriver* d : order) {
    const char* display = std::getenv(d->variable);
    if (!display || !*display) continue;
    std::string reason = d->unreachable(display);
    if (reason.empty()) {
      sdl->SetHintWithPriority(SDL_HINT_VIDEODRIVER, d->name, SDL_HINT_OVERRIDE);
      if (sdl->InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
      reason = sdl->GetError();
    }
    if (why->empty()) *why = reason;
  }
  if (why->empty()) *why = MissingDisplayReason();
  return false;
}

}  // namespace

class SdlWindow : public InputSource, public Display {
 public:
  SdlWindow(SDL_Window* window, std::function<bool()> stop, std::function<bool()> idle)
      : window_(window), stop_(std::move(stop)), idle_(std::move(idle)) {}
  ~SdlWindow() override {
    if (audio_) sdl->CloseAudioDevice(audio_);
    sdl->DestroyWindow(window_);
    sdl->Quit();
  }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  Size size() const {
    int w = 0, h = 0;
    sdl->GetWindowSize(window_, &w, &h);
    return {w, h};
  }
  bool closed() const { return closed_; }

  Point cursor() override {
    pump();
    return last_mouse();
  }

  bool key_down(int vk) override {
    pump();
    if (closed_) return false;  // a drag in progress ends with the window
    if (vk == VK_LBUTTON) return (sdl->GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
    const Uint8* state = sdl->GetKeyboardState(nullptr);
    for (const KeyPair& k : kKeys)
      if (k.vk == vk && ScancodeDown(state, k.sym)) return true;
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
      return ScancodeDown(state, vk >= 'A' ? SDLK_a + (vk - 'A') : SDLK_0 + (vk - '0'));
    return false;
  }

  uint32_t ticks() override { return sdl->GetTicks(); }

  std::optional<InputEvent> next_event(bool wait) override {
    for (;;) {
      pump();
      if (!events_.empty()) {
        InputEvent e = events_.front();
        events_.pop_front();
        return e;
      }
      if (!closed_ && stop_ && stop_()) closed_ = true;
      if (closed_) return InputEvent{InputEvent::kClose, sdl->GetTicks(), last_mouse(), 0};
      // The host changed what the screen shows: a move where the cursor is wakes the loop,
      // which paints it.
      if (idle_ && idle_())
        return InputEvent{InputEvent::kMouseMove, sdl->GetTicks(), last_mouse(), 0};
      if (!wait) return std::nullopt;
      flush();
      SDL_Event e;
      if (sdl->WaitEventTimeout(&e, kWaitSlice)) take(e);
    }
  }

  void present(const Surface& framebuffer) override {
    pending_ = &framebuffer;
    flush_if_due();
  }

  void beep() override {
    if (!audio_tried_) open_audio();
    if (!audio_) {
      std::fputc('\a', stderr);  // the terminal's bell, when there is no sound device
      std::fflush(stderr);
      return;
    }
    // A short tone with soft edges, so it does not click.
    constexpr int kRate = 22050, kSamples = kRate / 8;
    std::vector<int16_t> tone(kSamples);
    for (int i = 0; i < kSamples; ++i) {
      double edge = std::min(1.0, std::min(i, kSamples - i) / 200.0);
      tone[i] =
          static_cast<int16_t>(8000 * edge * std::sin(2 * std::numbers::pi * 880.0 * i / kRate));
    }
    sdl->QueueAudio(audio_, tone.data(), static_cast<Uint32>(tone.size() * sizeof(int16_t)));
    sdl->PauseAudioDevice(audio_, 0);
  }

 private:
  // SDL's queue into ours; the device state that SDL keeps follows the events it has read.
  void pump() {
    SDL_Event e;
    while (sdl->PollEvent(&e)) take(e);
  }

  void take(const SDL_Event& e) {
    auto push = [&](InputEvent::Kind kind, Point pos, int key) {
      events_.push_back({kind, e.common.timestamp, pos, key});
    };
    switch (e.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) exposed_ = true;
        break;
      case SDL_MOUSEMOTION:
        push(InputEvent::kMouseMove, {e.motion.x, e.motion.y}, 0);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT)
          push(e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::kButtonDown : InputEvent::kButtonUp,
               {e.button.x, e.button.y}, VK_LBUTTON);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // Where no window manager turns Alt+F4 into a close request, the window does it itself.
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F4 && (e.key.keysym.mod & KMOD_ALT)) {
          closed_ = true;
          break;
        }
        if (int vk = VirtualKey(e.key.keysym.sym))
          push(e.type == SDL_KEYDOWN ? InputEvent::kKeyDown : InputEvent::kKeyUp, last_mouse(), vk);
        break;
      case SDL_TEXTINPUT:
        for (uint32_t c : DecodeUtf8(e.text.text))
          if (c >= 0x20 && c <= 0xFF && c != 0x7F) push(InputEvent::kChar, last_mouse(), int(c));
        break;
      default:
        break;
    }
  }

  Point last_mouse() const {
    int x = 0, y = 0;
    sdl->GetMouseState(&x, &y);
    return {x, y};
  }

  void flush_if_due() {
    if (pending_ && sdl->GetTicks() - last_present_ >= kPresentInterval) flush();
  }

  // The frame held back, or again the one shown when the window was uncovered.
  void flush() {
    if (!pending_ && !exposed_) return;
    SDL_Surface* target = sdl->GetWindowSurface(window_);
    if (!target) return;
    if (pending_) {
      const Surface& fb = *pending_;
      int w = std::min(fb.width, target->w), h = std::min(fb.height, target->h);
      if (SDL_MUSTLOCK(target)) sdl->LockSurface(target);
      sdl->ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, fb.pixels.data(), fb.width * 4,
                         target->format->format, target->pixels, target->pitch);
      if (SDL_MUSTLOCK(target)) sdl->UnlockSurface(target);
    }
    pending_ = nullptr;
    exposed_ = false;
    sdl->UpdateWindowSurface(window_);
    last_present_ = sdl->GetTicks();
  }

  void open_audio() {
    audio_tried_ = true;
    SilenceAlsa();
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{}, have{};
    want.freq = 22050;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    audio_ = sdl->OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }

  SDL_Window* window_;
  std::function<bool()> stop_;
  std::function<bool()> idle_;
  std::deque<InputEvent> events_;
  bool closed_ = false;
  const Surface* pending_ = nullptr;  // the desktop's framebuffer, held back until due
  bool exposed_ = false;
  uint32_t last_present_ = 0;
  bool audio_tried_ = false;
  SDL_AudioDeviceID audio_ = 0;
};

std::string MissingDisplayReason() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY"))
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
  return {};
}

std::unique_ptr<SdlScreen> SdlScreen::open(const Options& options, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (std::string why = MissingDisplayReason(); !why.empty()) return fail(why);
  if (std::string why; !(sdl = OpenSdl(&why))) return fail(why);
  sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C stays the host's
  if (std::string why; !InitWindowVideo(&why)) return fail(why);
  Size size = options.size;
  SDL_Rect usable;
  if (sdl->GetDisplayUsableBounds(0, &usable) == 0) {
    size.width = std::min(size.width, usable.w);
    size.height = std::min(size.height, usable.h);
  }
  SDL_Window* window =
      sdl->CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                        size.width, size.height, SDL_WINDOW_SHOWN);
  if (!window) {
    std::string why = sdl->GetError();
    sdl->Quit();
    return fail(why);
  }
  sdl->StartTextInput();
  auto sdl = std::make_shared<SdlWindow>(window, options.stop, options.idle);
  Size actual = sdl->size();
  SetScreenSize(actual.width, actual.height);
  SetInputSource(sdl);
  SetDisplay(sdl);
  return std::make_unique<SdlScreen>(std::move(sdl));
}

SdlScreen::SdlScreen(std::shared_ptr<SdlWindow> window) : window_(std::move(window)) {}

SdlScreen::~SdlScreen() {
  SetDisplay(nullptr);
  SetInputSource(nullptr);
}

Size SdlScreen::size() const {
  return window_->size();
}

bool SdlScreen::closed() const {
  return window_->closed();
}

}  // namespace win16
