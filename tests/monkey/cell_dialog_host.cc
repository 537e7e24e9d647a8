// What the platform holds alive, for the monkey and fault tests of the cell-size dialog.
#include "cell_dialog_host.h"

#include "platform/testing.h"

Alive AliveNow() {
  return {win16::LiveBlocks(), win16::WindowCount(), win16::LiveGdiObjects(),
          win16::LiveDeviceContexts()};
}

std::ostream& operator<<(std::ostream& os, const Alive& a) {
  return os << a.blocks << " blocks, " << a.windows << " windows, " << a.gdiObjects
            << " drawing objects, " << a.deviceContexts << " device contexts";
}
