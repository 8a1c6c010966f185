// vboard: runs a firmware image on the virtual board (vboard run --help), or serves it to a
// debugger (vboard gdb --help).
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board_target.h"
#include "debug_info.h"
#include "elf_image.h"
#include "gdb_command.h"
#include "run_options.h"
#include "run_session.h"

namespace vboard {
namespace {

int usage_error(const std::string &what) {
  std::cerr << "vboard: " << what << '\n';
  return kExitUsage;
}

int image_error(const std::string &what) {
  std::cerr << "vboard: " << what << '\n';
  return kExitImageError;
}

// The firmware used peripherals that the board does not model yet: their windows only stored
// what was written, so results that depend on them are not the chip's. Said on stderr, so
// that a CSV on stdout stays clean.
void report_unmodelled(const std::map<std::string, uint64_t> &accesses) {
  if (accesses.empty()) return;
  std::cerr << "vboard: accesses to peripherals without a model (plain storage):";
  for (const auto &[window, count] : accesses) std::cerr << ' ' << window << ' ' << count;
  std::cerr << '\n';
}

int run_command(const std::vector<std::string> &args) {
  std::string error;
  const auto options = parse_run_options(args, &error);
  if (!options) return usage_error(error);
  if (options->help) {
    std::cout << kRunHelp;
    return kExitDone;
  }

  const auto image = ElfImage::load(options->firmware, &error);
  if (!image) return image_error(error);
  if (auto bad = check_board_image(*image)) return image_error(*bad);
  std::string info_error;
  const auto info = DebugInfo::load(options->firmware, &info_error);

  BoardOptions board_options;
  board_options.hse_present = options->hse_present;
  board_options.lse_present = options->lse_present;
  for (const auto &[channel, counts] : options->analog_inputs) {
    board_options.analog_inputs[channel] = counts;
  }
  Board board(board_options);
  // Loading puts the image into flash and powers the board on.
  if (!board.load(*image, &error)) return image_error(options->firmware + ": " + error);
  BoardTarget target(board);

  const auto watches =
      WatchList::resolve(options->watch, info ? &*info : nullptr, info_error, target, &error);
  if (!watches) return usage_error(error);

  std::ofstream csv_file;
  std::ostream *csv = nullptr;
  std::ostream *table = &std::cout;
  if (options->csv) {
    if (*options->csv == "-") {
      csv = &std::cout;
      table = nullptr;  // stdout carries the CSV alone
    } else {
      csv_file.open(*options->csv);
      if (!csv_file) return usage_error("cannot write CSV file '" + *options->csv + "'");
      csv = &csv_file;
    }
  }
  const int status = run_session(*options, target, *watches, table, csv, std::cerr);
  report_unmodelled(board.unmodelled_accesses());
  if (csv_file.is_open()) {
    csv_file.close();
    if (!csv_file) return image_error("cannot write CSV file '" + *options->csv + "'");
  }
  return status;
}

int main_command(const std::vector<std::string> &args) {
  if (args.empty()) return usage_error("missing command (vboard --help tells more)");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kMainHelp;
    return kExitDone;
  }
  if (args[0] == "run") return run_command({args.begin() + 1, args.end()});
  if (args[0] == "gdb") return gdb_command({args.begin() + 1, args.end()});
  return usage_error("unknown command '" + args[0] + "' (vboard --help tells more)");
}

}  // namespace
}  // namespace vboard

int main(int argc, char **argv) {
  return vboard::main_command(std::vector<std::string>(argv + 1, argv + argc));
}
