/*
 * Brings a firmware image up on a virtual board and reads its globals out of the board's memory.
 * open() does the work that can fail in order: load and check the image, load its debug
 * information, resolve the names, then load and fit the board. The session is built last, so a
 * failure returns before one exists. read() can then be called repeatedly without looking a name
 * up again.
 */
#include "board_session.h"

#include <utility>

#include "chip.h"
#include "elf_image.h"
#include "value_io.h"

namespace sunpath {

// The resolved globals.
struct BoardSession::Globals {
  vboard::Variable hour, minutes, seconds, day, month, day_of_year, D, H, A, W;
  std::optional<vboard::Variable> year;
};

// target_ is built from *board_, so board_ must stay declared before it in the class: members are
// initialised in declaration order, whatever the order of this list.
BoardSession::BoardSession(vboard::DebugInfo info, std::unique_ptr<vboard::Board> board,
                           const vboard::Chip &chip)
    : info_(std::move(info)), board_(std::move(board)), target_(*board_, chip.rtc) {}

std::unique_ptr<BoardSession> BoardSession::open(const std::string &elf_path, std::string *error) {
  const auto image = vboard::ElfImage::load(elf_path, error);
  if (!image) return nullptr;
  if (auto bad = vboard::check_board_image(*image)) {
    *error = *bad;
    return nullptr;
  }
  auto info = vboard::DebugInfo::load(elf_path, error);
  if (!info) return nullptr;

  auto globals = std::make_shared<Globals>();
  const std::pair<const char *, vboard::Variable *> required[] = {
      {"hour", &globals->hour},
      {"minutes", &globals->minutes},
      {"seconds", &globals->seconds},
      {"day", &globals->day},
      {"month", &globals->month},
      {"day_of_year", &globals->day_of_year},
      {"D", &globals->D},
      {"H", &globals->H},
      {"A", &globals->A},
      {"W", &globals->W}};
  for (const auto &[name, variable] : required) {
    std::string why;
    auto resolved = info->resolve(name, &why);
    if (!resolved) {
      *error = std::string(elf_path).append(": ").append(why);
      return nullptr;
    }
    *variable = std::move(*resolved);
  }
  // The year is optional: a failed lookup leaves it empty and open() carries on, whereas a name
  // missing from the table above ends it.
  globals->year = info->resolve("hrtc.DateToUpdate.Year", nullptr);

  auto board = std::make_unique<vboard::Board>();
  if (!board->load(*image, error)) {
    *error = elf_path + ": " + *error;
    return nullptr;
  }
  const vboard::Chip chip = vboard::fit_chip(*board);  // powers on again with every model

  // The constructor is private, so std::make_unique cannot call it.
  std::unique_ptr<BoardSession> session(new BoardSession(std::move(*info), std::move(board), chip));
  session->globals_ = std::move(globals);
  return session;
}

std::optional<FirmwareState> BoardSession::read(std::string *error) {
  vboard::MemoryPort &memory = target_.memory();
  bool ok = true;
  // Gives 0 for a failed read and clears ok, so the whole state is filled in one sweep and the
  // failure is decided once, below.
  const auto number = [&](const vboard::Variable &v) {
    const auto value = vboard::read_number(v, memory, error);
    ok = ok && value.has_value();
    return value.value_or(0);
  };
  const auto byte = [&](const vboard::Variable &v) { return static_cast<uint8_t>(number(v)); };
  const auto single = [&](const vboard::Variable &v) { return static_cast<float>(number(v)); };

  const Globals &g = *globals_;
  FirmwareState s;
  s.calendar = {byte(g.month),   byte(g.day),     byte(g.hour),
                byte(g.minutes), byte(g.seconds), static_cast<uint32_t>(number(g.day_of_year))};
  s.sun = {single(g.D), single(g.H), single(g.A)};
  s.W = single(g.W);
  if (!ok) return std::nullopt;
  if (g.year) {
    // A failed read here leaves s.year empty and does not fail the call.
    if (const auto year = vboard::read_number(*g.year, memory, nullptr)) {
      s.year = static_cast<uint8_t>(*year);
    }
  }
  return s;
}

}  // namespace sunpath
