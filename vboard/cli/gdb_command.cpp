/*
 * Turns the command line into a powered board and hands it to a debugger until that debugger ends
 * the server. Options, output files, the analog series and the image's bytes are all accepted
 * before a Board exists, and the port is opened last, so a debugger can connect only to a loaded
 * board. Each failure prints one line and returns at once with the exit code of its stage. Board,
 * session, monitor files and server are locals of one function and stay alive while serve() runs.
 */
#include "gdb_command.h"

#include <fstream>
#include <iostream>

#include "analog_series.h"
#include "board.h"
#include "chip.h"
#include "elf_image.h"
#include "gdb_options.h"
#include "gdb_server.h"
#include "gdb_session.h"
#include "lcov_tracefile.h"
#include "message_text.h"
#include "monitor_files.h"
#include "output_files.h"
#include "run_session.h"

namespace vboard {
namespace {

// One line on stderr, control characters in what it quotes escaped.
int fail_with(int code, const std::string &prefix, const std::string &what) {
  std::cerr << prefix << printable(what) << '\n';
  return code;
}

}  // namespace

int gdb_command(const std::vector<std::string> &args) {
  std::string error;
  auto options = parse_gdb_options(args, &error);
  if (!options) return fail_with(kExitUsage, "vboard: ", error);
  if (options->help) {
    std::cout << kGdbHelp;
    return kExitDone;
  }
  if (!check_output_files(options->board, &error)) return fail_with(kExitUsage, "vboard: ", error);
  AnalogInputSeries series;
  if (options->board.adc_csv) {
    auto read = read_analog_series(*options->board.adc_csv, &error);
    if (!read) return fail_with(kExitUsage, "vboard: ", "--adc-csv: " + error);
    series = std::move(*read);
  }
  const std::string &firmware = options->board.firmware;
  // Read once: the tracefiles name the sources of the image as it was loaded.
  ImageFile file{firmware, {}};
  if (!read_whole_file(firmware, &file.bytes, &error)) {
    return fail_with(kExitImageError, "vboard: ", error);
  }
  const auto image = ElfImage::from_bytes(file.bytes, firmware, &error);
  if (!image) return fail_with(kExitImageError, "vboard: ", error);
  BoardOptions board_options = board_options_of(options->board, std::move(series));
  board_options.coverage = true;  // for monitor coverage
  // Profiling is on only with the translator engine; with the other one the flag stays false.
  board_options.profile = board_options.fast_engine == BoardOptions::FastEngineKind::Translator;
  Board board(std::move(board_options));  // the series moves, never copied
  if (!board.load(*image, &error)) return fail_with(kExitImageError, "vboard: ", error);
  const Chip chip = fit_chip(board);  // and powered on again: halted at the reset vector

  gdb::GdbSession session(board, chip.rtc);
  MonitorFiles monitor_files(*options, std::move(file), board);
  // The callbacks hold monitor_files by reference. The image file has moved into it, so later code
  // takes the path from firmware, which refers to options.
  session.set_coverage_writer(
      [&monitor_files](const std::string &path) { return monitor_files.write_coverage(path); });
  session.set_profile_writer(
      [&monitor_files](const std::string &path) { return monitor_files.write_profile(path); });
  session.set_trace_handler(
      [&monitor_files](const std::string &path) { return monitor_files.trace(path); });
  gdb::GdbServer server(session, std::cerr);
  if (!server.listen(options->port, &error)) {
    return fail_with(kExitImageError, "vboard gdb: ", error);
  }
  // Printed from the server, since --port 0 leaves the number open until listen(). Without the
  // flush a script reading a pipe could wait for this line while serve() blocks.
  std::cout << "vboard gdb: listening on 127.0.0.1:" << server.port() << " (" << printable(firmware)
            << ", halted at the reset vector)\n"
            << std::flush;
  server.serve();
  return kExitDone;
}

}  // namespace vboard
