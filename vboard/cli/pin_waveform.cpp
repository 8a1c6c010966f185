#include "pin_waveform.h"

namespace vboard {

// The board does not record its pins yet: this build writes no waveform and says so.
bool write_pin_waveform(Board &, const std::string &path, std::string *error) {
  *error = "cannot write VCD file '" + path + "': this board does not record its pins yet";
  return false;
}

}  // namespace vboard
