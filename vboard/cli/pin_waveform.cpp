/*
 * Opens the file, hands the chip's ports and the board's present time to write_vcd, and puts the
 * path in front of whatever reason a failure has.
 */
#include "pin_waveform.h"

#include <fstream>
#include <vector>

#include "gpio_port.h"
#include "vcd_writer.h"

namespace vboard {

bool write_pin_waveform(const Board &board, const Chip &chip, const std::string &path,
                        uint64_t unit_ps, std::optional<std::time_t> date, std::string *error) {
  std::ofstream out(path);
  const std::string what = "cannot write VCD file '" + path + "'";
  if (!out) {
    *error = what;
    return false;
  }
  const std::vector<const GpioPort *> ports(chip.gpio.begin(), chip.gpio.end());
  std::string why;
  if (!write_vcd(out, ports, board.now(), &why, unit_ps, date)) {
    *error = what + ": " + why;
    return false;
  }
  // Closing flushes what is still buffered, so a full device may show up no earlier than here.
  out.close();
  if (!out) {
    *error = what;
    return false;
  }
  return true;
}

}  // namespace vboard
