// The firmware image on the virtual board with every model of the chip fitted, its globals
// read by name through the image's debug information, as a debugger on the serial-wire port
// reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "board.h"
#include "board_target.h"
#include "chip.h"
#include "debug_info.h"
#include "sample.h"

namespace sunpath {

// What the report reads of the firmware after a pass of its loop.
struct FirmwareState {
  FirmwareCalendar calendar;
  FirmwareSun sun;
  float W = 0;                  // the site latitude, radians
  std::optional<uint8_t> year;  // hrtc.DateToUpdate.Year (years after 2000), where readable
};

class BoardSession {
 public:
  // Loads the image, fits the chip and powers the board on; nullptr with *error naming the
  // file and the reason when the image cannot run or lacks one of the globals.
  static std::unique_ptr<BoardSession> open(const std::string &elf_path, std::string *error);

  vboard::Board &board() { return *board_; }
  // The current values of the globals; nothing, with *error, when one cannot be read.
  std::optional<FirmwareState> read(std::string *error);

 private:
  struct Globals;
  BoardSession(vboard::DebugInfo info, std::unique_ptr<vboard::Board> board,
               const vboard::Chip &chip);

  vboard::DebugInfo info_;
  std::unique_ptr<vboard::Board> board_;
  vboard::BoardTarget target_;
  std::shared_ptr<const Globals> globals_;
};

}  // namespace sunpath
