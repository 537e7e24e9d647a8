// The cell-size dialog under random input: keys, typed text, clicks and drags anywhere, sent
// through the entry point, each script ending with Enter or Escape but for a few that just run
// out (the dialog then ends as cancelled, and only then). Whatever comes, the dialog otherwise
// ends only through OK or Cancel, OK stores the number that the field showed, the field never
// keeps text that OK would refuse (but a refused stored value, until it first changes), no
// value from the slider beeps, and nothing is left behind. SHARD_MONKEY_RUNS sets the number
// of runs, SHARD_MONKEY_SEED the first run's seed (each run has a seed of its own).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "cell_dialog_host.h"
#include "platform/display/scripted_input.h"
#include "platform/testing.h"
#include "platform/user/dialog_manager.h"
#include "platform/user/window_manager.h"
#include "slider/slider.h"

namespace {

// The number a person reads in the field: blanks, an optional plus sign, digits, nothing after.
std::optional<int> ShownNumber(const std::string& text) {
  size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return std::nullopt;
  if (text[i] == '+') ++i;
  if (i == text.size()) return std::nullopt;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = std::min(value * 10 + (text[i] - '0'), 100000);
  }
  return value;
}

bool Acceptable(const std::string& text) {
  std::optional<int> n = ShownNumber(text);
  return n && *n >= 3 && *n <= 300;
}

std::string FieldText(HWND dlg) {
  char buf[256] = {};  // the whole text, not only what the dialog reads
  GetDlgItemText(dlg, IDC_CELLSIZE, buf, sizeof buf);
  return buf;
}

unsigned EnvOr(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

// Scripted input that lets the test look at the dialog before each event is handed over (when
// everything before it has been handled), and that bounds the drag's polling: a loop that
// polls the button long after the script has ended would poll for ever, so from then on the
// button reads as up and the run counts as stalled.
class MonkeyInput : public win16::ScriptedInput {
 public:
  std::function<void()> before_event;
  void set_deadline(uint32_t ms) { deadline_ = ms; }
  bool stalled() const { return stalled_; }

  std::optional<win16::InputEvent> next_event(bool wait) override {
    auto e = ScriptedInput::next_event(wait);
    if (e && before_event) before_event();
    return e;
  }
  bool key_down(int vk) override {
    bool down = ScriptedInput::key_down(vk);
    if (deadline_ && now() > deadline_) {
      stalled_ = true;
      return false;
    }
    return down;
  }

 private:
  uint32_t deadline_ = 0;
  bool stalled_ = false;
};

// How the dialog ended, as its window saw the command that ended it.
struct Ending {
  WPARAM command = 0;
  std::string text;  // the field just before the command reached the dialog
};

struct Watch {
  WNDPROC dialogProc = nullptr;
  std::function<void(HWND)> checkField;
  std::optional<Ending> ending;
  unsigned sliderValues = 0, holds = 0;  // notifications from the slider
  unsigned sliderBeeps = 0;              // of those, how many made the dialog beep
};
Watch* watch = nullptr;

bool Ended(HWND dlg) {
  const win16::DialogState* state = win16::FindDialog(dlg);
  return state && state->ended;
}

// Put in front of the dialog's window procedure: every OK and Cancel passes here, whether it
// comes from a key or a button, and so does every notification of the slider, also in a drag.
LRESULT WatchedDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_COMMAND) return watch->dialogProc(dlg, msg, wParam, lParam);
  if (wParam == IDC_SLIDER) {
    ++(static_cast<int16_t>(HIWORD(lParam)) > 32000 ? watch->holds : watch->sliderValues);
    unsigned beeps = win16::BeepCount();
    LRESULT r = watch->dialogProc(dlg, msg, wParam, lParam);
    if (win16::BeepCount() != beeps) ++watch->sliderBeeps;
    watch->checkField(dlg);
    return r;
  }
  if (wParam != IDOK && wParam != IDCANCEL) return watch->dialogProc(dlg, msg, wParam, lParam);
  std::string text = FieldText(dlg);
  LRESULT r = watch->dialogProc(dlg, msg, wParam, lParam);
  if (Ended(dlg) && !watch->ending) watch->ending = Ending{wParam, text};
  return r;
}

RECT ScreenRect(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return r;
}

// Writes one random script into the input, at the places of the open dialog's controls.
class ScriptWriter {
 public:
  ScriptWriter(MonkeyInput& in, std::mt19937& rng, HWND dlg) : in_(in), rng_(rng) {
    screen_ = ScreenRect(GetDesktopWindow());
    dialog_ = ScreenRect(dlg);
    field_ = ScreenRect(GetDlgItem(dlg, IDC_CELLSIZE));
    slider_ = ScreenRect(GetDlgItem(dlg, IDC_SLIDER));
    ok_ = ScreenRect(GetDlgItem(dlg, IDOK));
    cancel_ = ScreenRect(GetDlgItem(dlg, IDCANCEL));
  }

  // Adds actions until the script holds at least `events` events, then (when `end`) Enter or
  // Escape; a second Enter when the first may only have put a limit into a refused field.
  void Write(size_t events, bool end, bool secondEnter) {
    while (in_.pending_events() < events) {
      t_ += Uniform(1, 40);
      // Weights of: a key, text, a click, a drag, a move, a pause, Enter, Escape.
      switch (Pick({16, 20, 22, 18, 4, 3, 2, 1})) {
        case 0:
          Key();
          break;
        case 1:
          Type();
          break;
        case 2:
          Click();
          break;
        case 3:
          Drag();
          break;
        case 4:
          in_.at(t_).move(Uniform(screen_.left, screen_.right),
                          Uniform(screen_.top, screen_.bottom));
          t_ += 10;
          break;
        case 5:
          t_ += Uniform(50, 1500);
          break;
        case 6:
          in_.at(t_).key(VK_RETURN);
          t_ += 20;
          break;
        default:
          in_.at(t_).key(VK_ESCAPE);
          t_ += 20;
          break;
      }
    }
    t_ += Uniform(1, 40);
    if (!end) return;
    if (Uniform(0, 1)) {
      in_.at(t_).key(VK_ESCAPE);
    } else {
      in_.at(t_).key(VK_RETURN);
      if (secondEnter) in_.at(t_ += 20).key(VK_RETURN);
    }
    t_ += 20;
  }
  uint32_t end() const { return t_; }
  unsigned drags() const { return drags_; }

 private:
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  size_t Pick(std::initializer_list<double> weights) {
    return std::discrete_distribution<size_t>(weights)(rng_);
  }
  POINT In(const RECT& r, int slackX = 0, int slackY = 0) {
    return {static_cast<int16_t>(Uniform(r.left - slackX, r.right - 1 + slackX)),
            static_cast<int16_t>(Uniform(r.top - slackY, r.bottom - 1 + slackY))};
  }

  void Key() {
    static const int cared[] = {VK_TAB, VK_BACK, VK_DELETE, VK_LEFT, VK_RIGHT, VK_HOME, VK_END};
    int vk = cared[Uniform(0, std::size(cared) - 1)];
    if (Uniform(0, 9) < 3) {  // any other key a keyboard has (no mouse buttons)
      vk = Uniform(0x07, 0xFE);
      if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_SHIFT) vk = VK_SPACE;
    }
    if (Uniform(0, 3) == 0) {  // Shift+Tab, selections
      in_.at(t_).down(VK_SHIFT).key(vk).up(VK_SHIFT);
      t_ += 40;
    } else {
      in_.at(t_).key(vk);
      t_ += 20;
    }
  }

  void Type() {
    static const char chars[] = "0123456789012345678901234567890123456789  +-axZ.,\t\r\x1b\b\x7f";
    std::string text;
    for (int n = Uniform(1, 4); n > 0; --n) text += chars[Uniform(0, sizeof chars - 2)];
    if (Uniform(0, 19) == 0) {  // blanks or zeros before the number, past what the dialog reads
      in_.at(t_).key(VK_HOME);
      t_ += 20;
      text = std::string(Uniform(24, 34), Uniform(0, 1) ? ' ' : '0');
    }
    in_.at(t_).type(text);
    t_ += 10 * static_cast<uint32_t>(text.size());
  }

  POINT Target() {
    switch (Pick({15, 35, 35, 8, 7})) {  // anywhere, field, slider, OK, Cancel
      case 0:
        return In(screen_);
      case 1:
        return In(field_, 4, 0);
      case 2:
        return In(slider_, 24, 2);  // on the slider and past its ends
      case 3:
        return In(ok_);
      default:
        return In(cancel_);
    }
  }

  void Click() {
    POINT p = Target();
    in_.at(t_).click(p.x, p.y);
    t_ += 30;
  }

  void Drag() {
    ++drags_;
    POINT p = Uniform(0, 9) < 7 ? In(slider_) : Target();
    in_.at(t_).move(p.x, p.y).press();
    t_ += 20;
    for (int n = Uniform(1, 6); n > 0; --n) {
      t_ += Uniform(1, 250);  // long enough now and then for the hold notifications
      POINT q = Uniform(0, 4) ? In(slider_, 40, 20) : In(dialog_, 30, 30);
      in_.at(t_).move(q.x, q.y);
      t_ += 10;
    }
    t_ += Uniform(0, 300);
    in_.at(t_).release();
    t_ += 10;
  }

  MonkeyInput& in_;
  std::mt19937& rng_;
  RECT screen_, dialog_, field_, slider_, ok_, cancel_;
  uint32_t t_ = 10;
  unsigned drags_ = 0;
};

// Ends the process when one run takes far too long: a hung run would otherwise stop the whole
// test without saying which seed hung.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(m_);
          unsigned seen = ~0u;
          while (!done_) {
            if (!cv_.wait_for(lock, limit, [&] { return done_ || run_ != seen; })) {
              std::fprintf(stderr, "monkey: the run with seed %u hangs\n", seed_.load());
              std::abort();
            }
            seen = run_;
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void starting(unsigned seed) {
    {
      std::lock_guard lock(m_);
      ++run_;
      seed_ = seed;
    }
    cv_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  unsigned run_ = 0;
  std::atomic<unsigned> seed_{0};
  std::thread thread_;
};

struct Tally {
  unsigned runs = 0, events = 0, handled = 0, drags = 0, sliderValues = 0, holds = 0, focusAway = 0,
           ok = 0, okChanged = 0, cancel = 0, exhausted = 0, runsOut = 0, nullBlock = 0,
           outOfRange = 0;
};

class CellSizeMonkey : public CellDialogHost {
 protected:
  // One run with its own seed; false when it failed, so that the caller can stop there.
  bool Run(unsigned seed, Tally& tally);
};

bool CellSizeMonkey::Run(unsigned seed, Tally& tally) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const Alive before = AliveNow();
  const bool nullBlock = uniform(0, 4) == 0;
  int16_t initial = 10;
  if (!nullBlock) {
    // Mostly a value the dialog accepts, its ends among them; now and then a block holding a
    // value it would refuse, which the field shows until it is first changed.
    static const int16_t ends[] = {3, 300, 10};
    static const int16_t refused[] = {-32768, -5, 0, 1, 2, 301, 1000, 32767};
    int pick = uniform(0, 19);
    initial = pick < 3   ? ends[pick]
              : pick < 5 ? refused[uniform(0, std::size(refused) - 1)]
                         : static_cast<int16_t>(uniform(3, 300));
    GiveParameters(initial);
  }
  const bool startsRefused = initial < 3 || initial > 300;
  const bool runsOut = uniform(0, 24) == 0;  // no Enter or Escape at the end
  const FARPTR givenBlock = record().parameters;

  auto script = std::make_shared<MonkeyInput>();
  win16::SetInputSource(script);
  Watch w;
  watch = &w;
  bool opened = false, changed = false;
  std::string firstText, refusedText;  // refusedText: text the field kept that OK would refuse
  size_t events = static_cast<size_t>(uniform(10, 60));
  unsigned drags = 0, focusAway = 0;
  script->at(0).move(0, 0);  // the first event lets the test see the open dialog
  // The field holds a number OK accepts, or, until it first changes, a refused stored value.
  w.checkField = [&](HWND dlg) {
    std::string text = FieldText(dlg);
    changed = changed || text != firstText;
    if (refusedText.empty() && !Acceptable(text) && (changed || !startsRefused))
      refusedText = "\"" + text + "\"";
  };
  script->before_event = [&] {
    HWND dlg = OpenDialog();
    if (!dlg) return;
    if (!opened) {
      opened = true;
      firstText = FieldText(dlg);
      win16::Window* dw = win16::FindWindow(dlg);
      w.dialogProc = dw->proc;
      dw->proc = WatchedDialogProc;
      ScriptWriter writer(*script, rng, dlg);
      writer.Write(events, !runsOut, startsRefused);
      script->set_deadline(writer.end() + 60000);
      drags = writer.drags();
      events = script->pending_events() + 1;
    }
    w.checkField(dlg);
    if (GetFocus() != GetDlgItem(dlg, IDC_CELLSIZE)) ++focusAway;
  };
  const unsigned exhaustedBefore = win16::InputExhaustedCount();
  const int16_t result = CallParameters();
  const bool exhausted = win16::InputExhaustedCount() != exhaustedBefore;
  watch = nullptr;

  EXPECT_TRUE(opened);
  EXPECT_FALSE(script->stalled()) << "a polling loop outlived the script";
  EXPECT_EQ(refusedText, "") << "the field kept text that OK refuses";
  EXPECT_EQ(w.sliderBeeps, 0u) << "a value from the slider made the dialog beep";
  if (nullBlock) {
    EXPECT_NE(+record().parameters, 0u);
  } else {
    EXPECT_EQ(+record().parameters, givenBlock);
  }
  const int16_t stored = record().parameters ? StoredCellSize() : -1;
  if (exhausted) {
    ++tally.exhausted;
    EXPECT_TRUE(runsOut) << "the final Enter or Escape did not end the dialog";
    EXPECT_EQ(result, userCanceledErr);
    EXPECT_FALSE(w.ending) << "the dialog ended and still waited for input";
    EXPECT_EQ(stored, initial);
  } else if (!w.ending) {
    ADD_FAILURE() << "the dialog ended without OK or Cancel, result " << result;
  } else if (w.ending->command == IDOK) {
    ++tally.ok;
    EXPECT_EQ(result, noErr);
    std::optional<int> shown = ShownNumber(w.ending->text);
    EXPECT_TRUE(shown && *shown >= 3 && *shown <= 300)
        << "OK ended the dialog on \"" << w.ending->text << "\"";
    EXPECT_EQ(stored, shown.value_or(-1)) << "the field showed \"" << w.ending->text << "\"";
    if (stored != initial) ++tally.okChanged;
  } else {
    ++tally.cancel;
    EXPECT_EQ(result, userCanceledErr);
    EXPECT_EQ(stored, initial);
  }

  if (record().parameters) DropParameters();
  EXPECT_EQ(AliveNow(), before);
  EXPECT_EQ(UnRegisterSlider(hDllInstance), 0) << "the slider class outlived the dialog";
  ++tally.runs;
  tally.events += static_cast<unsigned>(events);
  tally.handled += static_cast<unsigned>(events - script->pending_events());
  tally.drags += drags;
  tally.sliderValues += w.sliderValues;
  tally.holds += w.holds;
  tally.focusAway += focusAway;
  tally.nullBlock += nullBlock;
  tally.runsOut += runsOut;
  tally.outOfRange += startsRefused;
  return !::testing::Test::HasFailure();
}

TEST_F(CellSizeMonkey, RandomInputEndsOnlyThroughOkOrCancelAndLeavesNothing) {
  const unsigned runs = EnvOr("SHARD_MONKEY_RUNS", 200);
  const unsigned firstSeed = EnvOr("SHARD_MONKEY_SEED", 1);
  Watchdog watchdog(std::chrono::seconds(30));
  Tally tally;
  for (unsigned i = 0; i < runs; ++i) {
    watchdog.starting(firstSeed + i);
    if (!Run(firstSeed + i, tally)) break;
  }
  std::printf(
      "monkey: %u runs (%u without a parameter block, %u starting from a refused value); "
      "%u events scripted with %u drags, %u handled (%u with the focus off the field); "
      "%u values and %u holds from the slider; %u OK (%u with a new value), %u Cancel, "
      "%u ran out of input (of %u scripts without a final key)\n",
      tally.runs, tally.nullBlock, tally.outOfRange, tally.events, tally.drags, tally.handled,
      tally.focusAway, tally.sliderValues, tally.holds, tally.ok, tally.okChanged, tally.cancel,
      tally.exhausted, tally.runsOut);
  if (runs >= 100 && !HasFailure()) {  // the runs reach both endings and change values
    EXPECT_GT(tally.okChanged, runs / 20);
    EXPECT_GT(tally.cancel, runs / 10);
    EXPECT_GT(tally.holds, 0u);
  }
}

// Found while writing the monkey (which meets it only once in hundreds of runs): blanks typed
// before the number until the text is longer than the 31 characters the dialog reads. Cut there,
// "150" read as "15", and OK stored 15 under a field that showed 150.
class LongFieldText : public CellSizeMonkey, public ::testing::WithParamInterface<int> {};

TEST_P(LongFieldText, OkStoresWhatTheFieldShows) {
  const int blanks = GetParam();
  GiveParameters(150);
  auto script = std::make_shared<MonkeyInput>();
  win16::SetInputSource(script);
  Watch w;
  w.checkField = [](HWND) {};
  watch = &w;
  script->before_event = [&] {
    HWND dlg = OpenDialog();
    if (w.dialogProc || !dlg) return;
    win16::Window* dw = win16::FindWindow(dlg);
    w.dialogProc = dw->proc;
    dw->proc = WatchedDialogProc;
  };
  script->at(0).move(0, 0).at(10).key(VK_HOME).type(std::string(blanks, ' ')).key(VK_RETURN);
  script->wait(20).key(VK_ESCAPE);
  const int16_t result = CallParameters();
  watch = nullptr;
  ASSERT_TRUE(w.ending);
  ASSERT_EQ(w.ending->command, IDOK);
  EXPECT_EQ(result, noErr);
  EXPECT_EQ(ShownNumber(w.ending->text), 150) << "\"" << w.ending->text << "\"";
  EXPECT_EQ(StoredCellSize(), 150);
}

INSTANTIATE_TEST_SUITE_P(Blanks, LongFieldText, ::testing::Values(28, 29));

}  // namespace
