// The dialog tests' host with scripted input and probes, for running the module's dialogs
// through the entry point and looking at them while they are open.
#ifndef TESTS_DIALOGS_DIALOG_FIXTURE_H
#define TESTS_DIALOGS_DIALOG_FIXTURE_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "platform/display/scripted_input.h"
#include "platform/testing.h"
#include "platform/user/window_manager.h"
#include "tests/support/dialog_host.h"

// Scripted input that runs test code just before the first event at or after a given time is
// handed to the platform: everything scripted before that time has been handled by then.
class ProbedInput : public win16::ScriptedInput {
 public:
  void act(uint32_t ms, std::function<void()> fn) { actions_.emplace(ms, std::move(fn)); }
  std::optional<win16::InputEvent> next_event(bool wait) override;

 private:
  std::multimap<uint32_t, std::function<void()>> actions_;
};

// What the cell-size dialog shows at one moment.
struct CellView {
  bool open = false;
  std::string text;
  WORD selStart = 0, selEnd = 0;
  bool fieldHasFocus = false;
  unsigned beeps = 0;
  int16_t sliderPix = 0;
};

class DialogTest : public DialogHost {
 protected:
  void SetUp() override;

  CellView View() const;
  // Screen point of a control's client point.
  POINT ItemPoint(int16_t id, int16_t x, int16_t y) const;
  // Records a view at time ms into views[ms].
  void Snap(uint32_t ms) {
    script->act(ms, [this, ms] { views[ms] = View(); });
  }
  void SavePng(const std::string& name);
  // Runs fn when the dialog has opened (at the first event, a harmless move at time 0), so that
  // it can script clicks at the places of the dialog's controls.
  void WhenOpen(std::function<void()> fn) {
    script->at(0).move(0, 0);
    script->act(0, std::move(fn));
  }

  std::shared_ptr<ProbedInput> script;
  std::map<uint32_t, CellView> views;
};

#endif
