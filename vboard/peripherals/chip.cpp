#include "chip.h"

namespace vboard {

Chip fit_chip(Board & /*board*/) {
  return {};
}

}  // namespace vboard
