// The host of the dialog tests: its window over which the dialogs open, and a session of the
// driver around the module linked into the test, whose record starts without a parameter block.
#ifndef TESTS_SUPPORT_DIALOG_HOST_H
#define TESTS_SUPPORT_DIALOG_HOST_H

#include <gtest/gtest.h>

#include <memory>

#include "dialogs/dialogs.h"
#include "host/driver/filter_session.h"

class DialogHost : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One selector through the entry point, as the host makes it; 0 is the About box.
  int16_t Call(int16_t selector);
  int16_t CallParameters() { return Call(filterSelectorParameters); }
  // Hands the module the host's parameter block, in the form the module makes, holding cellsize.
  void GiveParameters(int16_t cellsize);
  int16_t StoredCellSize() const { return session->cellsize(); }
  // Takes the parameter block away, freeing it when the module made it.
  void DropParameters();
  // The shown top-level window other than the host.
  HWND OpenDialog() const;

  FilterRecord& record() { return session->record(); }

  HWND host = 0;
  std::unique_ptr<shardallize::FilterSession> session;

 private:
  FARPTR hostBlock = 0;  // the session's own parameter block
};

#endif
