// vboard: runs a firmware image on the virtual board (vboard run --help), or serves it to a
// debugger (vboard gdb --help), or shows it live in a browser (vboard serve --help).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analog_series.h"
#include "board_target.h"
#include "chip.h"
#include "debug_info.h"
#include "elf_image.h"
#include "gdb_command.h"
#include "gpio_port.h"
#include "lcov_tracefile.h"
#include "message_text.h"
#include "output_files.h"
#include "pin_waveform.h"
#include "profile_writer.h"
#include "register_trace_writer.h"
#include "run_options.h"
#include "run_session.h"
#include "serve_command.h"

namespace vboard {
namespace {

// Every message is one line: control characters in what it quotes are escaped.
int fail_with(int code, const std::string &what) {
  std::cerr << "vboard: " << printable(what) << '\n';
  return code;
}

// A closed standard output or error would be handed to the next file opened (the CSV file),
// and the table would land in it. Such a descriptor gets /dev/null opened read-only, on
// which every write fails: the run then ends as for any output that cannot be written.
void hold_closed_standard_streams() {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held != -1 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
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

TracefileOptions tracefile_options_of(const RunOptions &options) {
  TracefileOptions t;
  const std::string &path = options.firmware;
  const size_t slash = path.rfind('/');
  t.test_name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  t.test_name = t.test_name.substr(0, t.test_name.rfind('.'));
  t.source_root = options.coverage_root;
  t.tree_only = options.coverage_tree_only;
  return t;
}

// The tracefile of the run, through the image file as it was loaded, and its summary on
// stderr.
bool write_coverage(const RunOptions &options, const ImageFile &file, const Board &board,
                    std::string *error) {
  const auto sum =
      write_lcov_tracefile_file(*options.coverage, file, board.coverage().value_or(CoverageData{}),
                                tracefile_options_of(options), error);
  if (sum) std::cerr << "vboard: " << summary_line(*sum) << '\n';
  return sum.has_value();
}

std::optional<std::time_t> vcd_date_of(VcdDate date, std::time_t image_time) {
  if (date == VcdDate::None) return std::nullopt;
  return date == VcdDate::Image ? image_time : std::time(nullptr);
}

// The profile of the run (of the image file as it was read), and its summary on stderr.
bool write_profile_file(const RunOptions &options, const ImageFile &file, const Board &board,
                        std::string *error) {
  const auto profile = board.profile();
  if (!profile) return true;
  std::ofstream out(*options.profile);
  const ProfileFormat format =
      options.profile_folded ? ProfileFormat::Folded : ProfileFormat::Callgrind;
  const auto sum = write_profile(file, *profile, format, options.coverage_root, out, error);
  if (!sum) return false;
  out.close();
  if (!out) {
    *error = "cannot write to profile '" + *options.profile + "'";
    return false;
  }
  std::cerr << "vboard: profile: " << sum->instructions << " instructions, " << sum->functions
            << " functions\n";
  return true;
}

int run_command(const std::vector<std::string> &args) {
  std::string error;
  const auto options = parse_run_options(args, &error);
  if (!options) return fail_with(kExitUsage, error);
  if (options->help) {
    std::cout << kRunHelp << std::flush;
    return std::cout ? kExitDone : kExitWriteError;
  }
  if (!check_output_files(*options, &error)) return fail_with(kExitUsage, error);
  for (const auto &warning : {awake_warning(*options), large_output_warning(*options)}) {
    if (warning) std::cerr << "vboard: " << *warning << '\n';
  }
  AnalogInputSeries series;
  if (options->adc_csv) {
    auto read = read_analog_series(*options->adc_csv, &error);
    if (!read) return fail_with(kExitUsage, "--adc-csv: " + error);
    series = std::move(*read);
  }

  // The image file is read once: what runs, what the expressions resolve in and what the
  // tracefile names all come from these bytes, whatever becomes of the file meanwhile.
  ImageFile file{options->firmware, {}};
  if (!read_whole_file(file.path, &file.bytes, &error)) return fail_with(kExitImageError, error);
  struct stat image_status {};
  const std::time_t image_time =
      stat(file.path.c_str(), &image_status) == 0 ? image_status.st_mtime : 0;
  const auto image = ElfImage::from_bytes(file.bytes, file.path, &error);
  if (!image) return fail_with(kExitImageError, error);
  if (auto bad = check_board_image(*image)) return fail_with(kExitImageError, *bad);
  if (options->coverage) {
    // An image without line information can give no tracefile: say so before the run.
    std::ostringstream nowhere;
    if (!write_lcov_tracefile(file, CoverageData{}, tracefile_options_of(*options), nowhere,
                              &error)) {
      return fail_with(kExitImageError, "--coverage: " + error);
    }
  }
  std::string info_error;
  const auto info = DebugInfo::from_bytes(file.bytes, file.path, &info_error);

  Board board(board_options_of(*options, std::move(series)));
  const Chip chip = fit_chip(board);
  // The pins' changes are kept only for the dump that reads them.
  if (options->vcd) {
    for (GpioPort *port : chip.gpio) port->record_pin_changes(true);
  }
  // Loading puts the image into flash and powers the board on; its messages name the image.
  if (!board.load(*image, &error)) return fail_with(kExitImageError, error);
  BoardTarget target(board, chip.rtc);

  const auto watches =
      WatchList::resolve(options->watch, info ? &*info : nullptr, info_error, target, &error);
  if (!watches) return fail_with(kExitUsage, error);

  std::ofstream csv_file;
  std::ostream *csv = nullptr;
  std::ostream *table = &std::cout;
  if (options->csv) {
    if (*options->csv == "-") {
      csv = &std::cout;
      table = nullptr;  // stdout carries the CSV alone
    } else {
      csv_file.open(*options->csv);
      if (!csv_file) return fail_with(kExitUsage, "cannot write CSV file '" + *options->csv + "'");
      csv = &csv_file;
    }
  }
  // The register trace is streamed to its file during the run.
  std::unique_ptr<RegisterTraceWriter> trace;
  if (options->trace_registers) {
    trace = std::make_unique<RegisterTraceWriter>(*options->trace_registers, file);
    if (!trace->good()) {
      return fail_with(kExitUsage,
                       "cannot write register trace '" + *options->trace_registers + "'");
    }
    board.set_register_trace(trace.get(), options->trace_filter, &error);
  }
  int status = run_session(*options, target, *watches, table, csv, std::cerr);
  if (trace) {
    board.set_register_trace(nullptr);
    if (!trace->finish()) {
      status =
          exit_code_with(status, fail_with(kExitWriteError, "cannot write to register trace '" +
                                                                *options->trace_registers + "'"));
    } else {
      std::cerr << "vboard: register trace: " << trace->rows() << " accesses\n";
    }
  }
  // The run stopped at a row it could not write (the firmware may have stopped there too,
  // whose exit code then wins): the outputs after the run are not written either.
  const bool write_failed = (table != nullptr && !*table) || (csv != nullptr && !*csv);
  report_unmodelled(board.unmodelled_accesses());
  if (csv_file.is_open()) {
    csv_file.close();
    if (!csv_file && !write_failed) {
      status = exit_code_with(
          status, fail_with(kExitWriteError, "cannot write to CSV file '" + *options->csv + "'"));
    }
  }
  if (options->vcd && !write_failed &&
      !write_pin_waveform(board, chip, *options->vcd, vcd_unit_of(*options),
                          vcd_date_of(options->vcd_date, image_time), &error)) {
    status = exit_code_with(status, fail_with(kExitWriteError, error));
  }
  if (options->coverage && !write_failed && !write_coverage(*options, file, board, &error)) {
    status = exit_code_with(status, fail_with(kExitWriteError, error));
  }
  if (options->profile && !write_failed && !write_profile_file(*options, file, board, &error)) {
    status = exit_code_with(status, fail_with(kExitWriteError, error));
  }
  return status;
}

int main_command(const std::vector<std::string> &args) {
  if (args.empty()) return fail_with(kExitUsage, "missing command (vboard --help tells more)");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kMainHelp << std::flush;
    return std::cout ? kExitDone : kExitWriteError;
  }
  if (args[0] == "run") return run_command({args.begin() + 1, args.end()});
  if (args[0] == "gdb") return gdb_command({args.begin() + 1, args.end()});
  if (args[0] == "serve") return serve::serve_command({args.begin() + 1, args.end()});
  return fail_with(kExitUsage, "unknown command '" + args[0] + "' (vboard --help tells more)");
}

}  // namespace
}  // namespace vboard

int main(int argc, char **argv) {
  vboard::hold_closed_standard_streams();
  return vboard::main_command(std::vector<std::string>(argv + 1, argv + argc));
}
