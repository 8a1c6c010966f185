/*
 * Answers one packet payload at a time: handle() picks a handler by the first character, the
 * handler parses its hex arguments, acts on the board and returns the reply text, where an empty
 * string means "not supported". Packets that run the core end up in resume() or range_step(); both
 * block until the core halts, build their answer in stop_reply() and keep it in last_stop_, which
 * '?' repeats. Breakpoints are held twice, as kinds in breakpoint_kinds_ and as plain addresses in
 * the board, and the two must change together. A client's packets belong between begin_client()
 * and end_client().
 */
#include "gdb_session.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "board_target.h"
#include "duration.h"
#include "exceptions.h"
#include "message_text.h"
#include "rsp_packet.h"
#include "target_description.h"
#include "watch_list.h"

namespace vboard::gdb {
namespace {

// Given for arguments that do not parse or a board access that fails. An unsupported packet gets
// the empty string instead, so the client can tell the two apart.
constexpr char kError[] = "E01";
// Separate bits, because one address can carry both kinds at once (value 3) and stays a breakpoint
// until both are cleared.
constexpr uint8_t kSoftware = 1;
constexpr uint8_t kHardware = 2;
// Signal numbers as the remote protocol defines them, which do not depend on the host's own signal
// numbers.
constexpr int kSigInt = 2;
constexpr int kSigTrap = 5;
constexpr int kSigSegv = 11;
// Debugger reads and writes go in pieces that end on 1 KB boundaries, which every memory and
// peripheral window of the chip starts on: a request that runs into nothing stops at the
// last window that answered, and gets the bytes before it.
constexpr uint32_t kPiece = 0x400;

// The mask keeps the value to two digits, so the three-byte buffer holds it with its NUL: 5 gives
// "05".
std::string hex2(int value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", value & 0xFF);
  return text;
}

// A plain number without leading zeros (0x4000 gives "4000"), at most eight digits and the NUL.
// Register values travel in target byte order instead and go through hex_le32.
std::string hex32(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// "ADDR,LENGTH" (hex), the start of the m, M, X and Z packets' arguments.
bool parse_range(std::string_view text, uint32_t *address, uint32_t *length) {
  // The outputs are written only when both numbers parse. Everything after the comma counts as the
  // length, so callers cut off a ':' or ';' and what follows it first.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const auto a = parse_hex32(text.substr(0, comma));
  const auto n = parse_hex32(text.substr(comma + 1));
  if (!a || !n) return false;
  *address = *a;
  *length = *n;
  return true;
}

// substr() clamps its count, so a text shorter than the prefix compares unequal instead of
// throwing.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

const char kMonitorHelp[] =
    "monitor commands of the virtual board:\n"
    "  reset [run]    system reset (RAM and the backup domain kept); the firmware runs from\n"
    "                 its reset vector at the next continue\n"
    "  reset halt     the same, halted at the reset vector (on this board virtual time\n"
    "                 stands while gdb holds the core, so both leave the same state)\n"
    "  power-cycle    power off and on: RAM, backup domain and registers lost; halted at\n"
    "                 the reset vector\n"
    "  time           the virtual time and the RTC counter as days+hh:mm:ss\n"
    "  coverage FILE  write the coverage since the start (or since coverage clear) as an\n"
    "                 lcov tracefile to FILE; coverage clear forgets it\n"
    "  profile FILE   write the profile since the start (or since profile clear) in\n"
    "                 callgrind's format to FILE; profile clear forgets it\n"
    "  trace FILE     from now on write a CSV row to FILE for every register access of the\n"
    "                 core or a DMA channel (as vboard run --trace-registers); trace off\n"
    "                 ends it\n"
    "  help           this text\n";

}  // namespace

// The caller sends the payload first and then acts on `after`. Only the handlers that run the core
// or print to the console need the link.
GdbSession::Reply GdbSession::handle(std::string_view packet, SessionLink &link) {
  // Also keeps packet[0] below within bounds.
  if (packet.empty()) return {std::string(), After::Stay};
  const char kind = packet[0];
  const std::string_view args = packet.substr(1);
  switch (kind) {
    case '?':
      return {last_stop_, After::Stay};
    case 'g':
      return {read_registers(), After::Stay};
    case 'G':
      return {write_registers(args), After::Stay};
    case 'p':
      return {read_register(args), After::Stay};
    case 'P':
      return {write_register(args), After::Stay};
    case 'm':
      return {read_memory(args), After::Stay};
    case 'M':
      return {write_memory(args, false), After::Stay};
    case 'X':
      return {write_memory(args, true), After::Stay};
    case 'Z':
    case 'z':
      return {debug_point(args, kind == 'Z'), After::Stay};
    // The call returns only once the core has halted, so the reply to a resume packet is the stop
    // reply itself.
    case 'c':
    case 'C':
    case 's':
    case 'S':
      return {resume_packet(packet, link), After::Stay};
    case 'H':  // one thread: every thread id names it
    case 'T':
    case '!':  // extended mode: nothing changes for one board
      return {"OK", After::Stay};
    case 'D':
      return {"OK", After::CloseClient};
    case 'k':
      // No payload at all, since an empty string would go out as the "not supported" reply.
      return {std::nullopt, After::EndServer};
    case 'q':
    case 'Q':
    case 'v':
      break;
    default:
      return {std::string(), After::Stay};
  }
  // These packets end the connection, change its mode or run the core, so they are matched here;
  // query() would answer them with the empty reply.
  if (packet == "QStartNoAckMode") return {"OK", After::StartNoAck};
  if (starts_with(packet, "vKill")) return {"OK", After::EndServer};
  // gdb uses vCont only when c, C, s and S are all listed, so the signal forms are offered
  // although vcont() ignores the signal. The r lets gdb step over a whole line with one packet.
  if (packet == "vCont?") return {"vCont;c;C;s;S;r", After::Stay};
  if (starts_with(packet, "vCont;")) return {vcont(packet.substr(6), link), After::Stay};
  return {query(packet, link), After::Stay};
}

void GdbSession::begin_client() {
  board_.set_debugger_attached(true);
}

// The kinds map and the board's points are cleared together: a kind left behind would make
// debug_point() take the address as already planted and skip add_breakpoint() for the next client.
// The two feature flags are reset so that a client that sends no qSupported does not inherit them.
// last_stop_ is kept, so the next client's '?' still learns of the last stop.
void GdbSession::end_client() {
  board_.set_debugger_attached(false);
  breakpoint_kinds_.clear();
  board_.clear_debug_points();
  client_swbreak_ = false;
  client_hwbreak_ = false;
}

std::string GdbSession::query(std::string_view packet, SessionLink &link) {
  // Both flags are set afresh from each qSupported, so one that leaves a feature out turns it off.
  // stop_reply() reads them later.
  if (starts_with(packet, "qSupported")) {
    client_swbreak_ = packet.find("swbreak+") != std::string_view::npos;
    client_hwbreak_ = packet.find("hwbreak+") != std::string_view::npos;
    // vContSupported+: gdb steps with the core's own single step (vCont;s), where without it
    // gdb on Arm plants a breakpoint at the next PC and continues, which runs a pended
    // exception's handler unseen and cannot follow an exception return.
    return "PacketSize=" + hex32(kPacketSize) +
           ";qXfer:features:read+;QStartNoAckMode+;swbreak+;hwbreak+;vContSupported+";
  }
  constexpr std::string_view kFeatures = "qXfer:features:read:";
  if (starts_with(packet, kFeatures)) return target_xml_chunk(packet.substr(kFeatures.size()));
  constexpr std::string_view kMonitor = "qRcmd,";
  if (starts_with(packet, kMonitor)) {
    // The command text arrives hex-encoded. What it prints goes out through the link before the
    // "OK" that monitor() returns.
    const auto command = from_hex(packet.substr(kMonitor.size()));
    if (!command) return kError;
    return monitor(*command, link);
  }
  if (packet == "qAttached" || starts_with(packet, "qAttached:")) return "1";  // detach on quit
  // The single thread has id 1 here, in the thread list below and in the stop replies; these must
  // agree. The "l" ends the list.
  if (packet == "qC") return "QC1";
  if (packet == "qfThreadInfo") return "m1";
  if (packet == "qsThreadInfo") return "l";
  if (starts_with(packet, "qSymbol")) return "OK";  // no symbols wanted
  return std::string();                             // not supported: the empty reply
}

std::string GdbSession::target_xml_chunk(std::string_view args) {
  const size_t colon = args.find(':');
  if (colon == std::string_view::npos || args.substr(0, colon) != "target.xml") return "E00";
  uint32_t offset = 0, length = 0;
  if (!parse_range(args.substr(colon + 1), &offset, &length)) return kError;
  const std::string_view xml = target_xml();
  // At or past the end there is nothing more to send. The test also keeps substr() below from
  // throwing on an offset beyond the text.
  if (offset >= xml.size()) return "l";
  // The reply holds at most `length` bytes of escaped data and fits the packet size.
  length = std::min<uint32_t>(length, kPacketSize / 2);
  // Half the packet size, because escaping can turn one byte into two.
  const std::string_view chunk = xml.substr(offset, length);
  // "l" marks the last chunk and "m" says more follows, judged by unescaped bytes. With a text of
  // 5000 bytes, offset 4096 and length 4096, the chunk has 904 bytes, 4096 + 904 reaches 5000 and
  // the reply starts with "l".
  return (offset + chunk.size() >= xml.size() ? "l" : "m") + escape_binary(chunk);
}

// Eight digits for each register in the order of kGdbRegisters, which is also the numbering that p
// and P use and the layout write_registers() expects back.
std::string GdbSession::read_registers() {
  std::string reply;
  for (const GdbRegister &r : kGdbRegisters) reply += hex_le32(board_.core_register(r.uc_register));
  return reply;
}

std::string GdbSession::write_registers(std::string_view hex) {
  if (hex.size() != kGdbRegisters.size() * 8) return kError;  // the whole set, nothing more
  // All values are parsed before the first one is set, so a bad digit anywhere leaves every
  // register as it was. Register 2, for example, is read from the eight characters at offset 16.
  std::vector<uint32_t> values;
  for (size_t i = 0; i < kGdbRegisters.size(); ++i) {
    const auto v = parse_hex_le32(hex.substr(i * 8, 8));
    if (!v) return kError;
    values.push_back(*v);
  }
  for (size_t i = 0; i < kGdbRegisters.size(); ++i) {
    board_.set_core_register(kGdbRegisters[i].uc_register, values[i]);
  }
  return "OK";
}

std::string GdbSession::read_register(std::string_view number) {
  const auto n = parse_hex32(number);
  // The number is hex, so "p10" asks for index 16 of the table.
  if (!n || *n >= kGdbRegisters.size()) return kError;
  return hex_le32(board_.core_register(kGdbRegisters[*n].uc_register));
}

// The number is plain hex and the value is in target byte order: "f=78563412" sets register 15 to
// 0x12345678.
std::string GdbSession::write_register(std::string_view assignment) {
  const size_t eq = assignment.find('=');
  if (eq == std::string_view::npos) return kError;
  const auto n = parse_hex32(assignment.substr(0, eq));
  const auto v = parse_hex_le32(assignment.substr(eq + 1));
  if (!n || !v || *n >= kGdbRegisters.size()) return kError;
  board_.set_core_register(kGdbRegisters[*n].uc_register, *v);
  return "OK";
}

std::string GdbSession::read_memory(std::string_view args) {
  uint32_t address = 0, length = 0;
  if (!parse_range(args, &address, &length)) return kError;
  // Each byte becomes two digits, so half the packet size is the most a reply can carry. A longer
  // request gets a shorter answer, which the protocol allows.
  length = std::min<uint32_t>(length, kPacketSize / 2);
  std::string bytes;
  while (bytes.size() < length) {
    const uint32_t at = address + static_cast<uint32_t>(bytes.size());
    // The 32-bit sum wraps to a small value at the top. Reading 0x200 bytes at 0xFFFFFF00 takes a
    // first piece of 0x100, then `at` is 0 and the reply holds those 256 bytes.
    if (at < address) break;  // past the top of the address space
    // Ends the piece at the next 1 KB boundary or at the end of the request: 0x20 bytes at
    // 0x200003F0 are read as 0x10 and 0x10.
    const uint32_t piece =
        std::min<uint32_t>(length - static_cast<uint32_t>(bytes.size()), kPiece - at % kPiece);
    std::string chunk(piece, '\0');
    // The chunk is appended only after a successful read, so a piece that fails adds none of its
    // filler zeros to the reply.
    if (!board_.debug_read(at, chunk.data(), piece)) break;
    bytes += chunk;
  }
  // An error only when the very first piece failed; otherwise the client gets the bytes before the
  // gap.
  if (bytes.empty() && length > 0) return kError;
  return to_hex(bytes);
}

std::string GdbSession::write_memory(std::string_view args, bool binary) {
  // The first colon ends the header. Binary data of an X packet may itself contain colons, which
  // stay part of the data.
  const size_t colon = args.find(':');
  uint32_t address = 0, length = 0;
  if (colon == std::string_view::npos || !parse_range(args.substr(0, colon), &address, &length)) {
    return kError;
  }
  const std::string_view data = args.substr(colon + 1);
  const auto bytes = binary ? unescape_binary(data) : from_hex(data);
  // The decoded size must match the announced length exactly, and this is checked before the first
  // write.
  if (!bytes || bytes->size() != length) return kError;
  if (length == 0) return "OK";  // gdb's probe for X
  // Added in 64 bits so that the sum cannot wrap. A write may end exactly at the top (0xFFFFFF00
  // plus 0x100), but one byte more is refused as a whole, where a read would be shortened.
  if (uint64_t{address} + length > (uint64_t{1} << 32)) return kError;
  for (uint32_t done = 0; done < length;) {
    const uint32_t at = address + done;
    const uint32_t piece = std::min(length - done, kPiece - at % kPiece);
    // Pieces before the failing one stay written; the client learns only that the request as a
    // whole failed.
    if (!board_.debug_write(at, bytes->data() + done, piece)) return kError;
    done += piece;
  }
  return "OK";
}

// Z/z TYPE,ADDR,KIND[;...]: 0 software and 1 hardware breakpoint, 2 write, 3 read and 4 access
// watchpoint over KIND bytes.
std::string GdbSession::debug_point(std::string_view args, bool insert) {
  const size_t comma = args.find(',');
  // The comma at index 1 means a type of one digit, and it is tested first so that args[0] is read
  // only when it exists. Other types get the empty reply, which tells gdb they are not supported.
  if (comma != 1 || args[0] < '0' || args[0] > '4') return std::string();
  const int type = args[0] - '0';
  std::string_view range = args.substr(2);
  range = range.substr(0, range.find(';'));
  uint32_t address = 0, length = 0;
  if (!parse_range(range, &address, &length)) return kError;
  if (type <= 1) {
    // Bit 0 is the Thumb bit and no part of the instruction's address. With it cleared, 0x08000101
    // and 0x08000100 name the same breakpoint for insert, remove and the lookup by PC.
    address &= ~1U;
    const uint8_t bit = type == 0 ? kSoftware : kHardware;
    // The board is told only when the set of kinds becomes non-empty or empty again. Z0 then Z1 at
    // one address goes 0, 1, 3 with one add; z0 then z1 goes 3, 2, 0 with one remove. A repeated
    // Z0 or z0 changes nothing, as the protocol wants. The lookup creates an entry when there is
    // none, which the erase below takes out again if it stays 0; `kinds` must not be used after
    // that.
    uint8_t &kinds = breakpoint_kinds_[address];
    const uint8_t before = kinds;
    kinds = insert ? (kinds | bit) : (kinds & ~bit);
    if (before == 0 && kinds != 0) board_.add_breakpoint(address);
    if (before != 0 && kinds == 0) board_.remove_breakpoint(address);
    if (kinds == 0) breakpoint_kinds_.erase(address);
    return "OK";
  }
  // A watchpoint must cover at least one byte and may not run past the top of the address space.
  if (length == 0 || uint64_t{address} + length > (uint64_t{1} << 32)) return kError;
  const WatchKind kind = type == 2   ? WatchKind::Write
                         : type == 3 ? WatchKind::Read
                                     : WatchKind::Access;
  if (insert) {
    board_.add_watchpoint(address, length, kind);
  } else {
    board_.remove_watchpoint(address, length, kind);
  }
  return "OK";
}

// c [ADDR], s [ADDR], C SIG[;ADDR], S SIG[;ADDR]: the signal means nothing to the board.
std::string GdbSession::resume_packet(std::string_view packet, SessionLink &link) {
  const bool step = packet[0] == 's' || packet[0] == 'S';
  std::string_view rest = packet.substr(1);
  // Drops the signal and keeps the address after it: "C05;8000100" leaves "8000100", and "S05"
  // leaves nothing, which means going on from the current PC.
  if (packet[0] == 'C' || packet[0] == 'S') {
    const size_t semicolon = rest.find(';');
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
  }
  std::optional<uint32_t> address;
  if (!rest.empty()) {
    // A malformed address is refused before the core moves.
    address = parse_hex32(rest);
    if (!address) return kError;
  }
  return resume(step, address, link);
}

// vCont;ACTION[:THREAD][;ACTION[:THREAD]]...: the first action that applies to the one
// thread (no thread id, 0, -1 or 1, plain or as p1.THREAD) decides.
std::string GdbSession::vcont(std::string_view actions, SessionLink &link) {
  // Actions meant for another thread are skipped: in "s:2;c" the step names thread 2, so the
  // continue decides. When none applies, the loop runs out and the packet is an error.
  while (!actions.empty()) {
    const size_t semicolon = actions.find(';');
    const std::string_view action = actions.substr(0, semicolon);
    actions =
        semicolon == std::string_view::npos ? std::string_view() : actions.substr(semicolon + 1);
    const size_t colon = action.find(':');
    const std::string_view thread =
        colon == std::string_view::npos ? std::string_view() : action.substr(colon + 1);
    if (!thread.empty() && thread != "-1" && thread != "0" && thread != "1" && thread != "p1.1" &&
        thread != "p1.-1") {
      continue;
    }
    if (action.empty()) return kError;
    // Only the letter counts; the signal digits after C or S are not looked at.
    switch (action[0]) {
      case 'c':
      case 'C':
        return resume(false, std::nullopt, link);
      case 's':
      case 'S':
        return resume(true, std::nullopt, link);
      case 'r': {
        uint32_t start = 0, end = 0;
        // The count is colon - 1 because the text starts after the 'r'. In "r8000100,8000108:1"
        // the colon is at 16, so the 15 characters between are the range.
        if (!parse_range(action.substr(1, colon == std::string_view::npos ? colon : colon - 1),
                         &start, &end)) {
          return kError;
        }
        return range_step(start, end, link);
      }
      default:
        return kError;
    }
  }
  return kError;
}

// Counts from 1 because number 0 stands for Thread mode. The total means little by itself:
// range_step() compares it before and after a step to see whether that step entered an exception.
uint64_t GdbSession::exceptions_entered() const {
  uint64_t entries = 0;
  for (int n = 1; n < kExceptionCount; ++n) entries += board_.exception_entries(n);
  return entries;
}

// vCont;rSTART,END (gdb's `step` and `next` over a line): steps while the PC stays in
// [START, END). An exception that a step enters (its instruction pended it, or it came due)
// is stepped through to its return, as a call the line makes, unless a breakpoint or
// watchpoint in it stops it: on the chip such a line stops at the handler's first
// instruction, where `stepi` (vCont;s) stops.
std::string GdbSession::range_step(uint32_t start, uint32_t end, SessionLink &link) {
  // The low nine bits of xPSR hold the number of the active exception, 0 in Thread mode.
  const auto ipsr = [this] { return board_.core_register(UC_ARM_REG_XPSR) & 0x1FFU; };
  const auto pc = [this] { return board_.core_register(UC_ARM_REG_PC); };
  const uint32_t context = ipsr();
  bool interrupted = false;
  bool at_breakpoint = false;
  bool in_exception = false;  // stepping through an exception the range took
  for (uint64_t steps = 0;; ++steps) {
    // Checked before the step, so the instruction at the breakpoint has not run yet. The first
    // round is exempt, or a range step that starts on a breakpoint would never move. The board's
    // last halt still reads as a plain step here, so stop_reply() has to be told through
    // at_breakpoint.
    if (steps > 0 && board_.has_breakpoint(pc())) {
      at_breakpoint = true;
      break;
    }
    // The first poll comes at step 4095, then every 4096 steps, counting those inside exceptions
    // too, so Ctrl-C also works while a handler loops.
    if (steps % kStepsBetweenPolls == kStepsBetweenPolls - 1 && link.interrupt_requested()) {
      interrupted = true;
      break;
    }
    const uint64_t entries = exceptions_entered();
    board_.step();
    // Anything but a plain completed step, such as a watchpoint hit, ends the range; stop_reply()
    // takes the reason from the board.
    if (board_.stopped() || board_.debug_halt().reason != DebugHalt::Reason::Step) break;
    const uint32_t mode = ipsr();
    // Both tests are needed: a return from the range's own handler changes the mode without an
    // entry and is no exception to step through. From Thread mode, a step into exception 15 raises
    // the total and gives mode 15, so the loop keeps stepping, through nested exceptions as well,
    // until the mode is 0 again.
    if (exceptions_entered() != entries && mode != context) in_exception = true;
    if (in_exception) {
      // Through to the return to the range's own mode, or to Thread mode (where the
      // range's handler returned and tail-chained into the exception).
      in_exception = mode != context && mode != 0;
      // The range test is skipped meanwhile, because the handler's code lies outside the line and
      // would end the step at once. After the return it applies again, so the line goes on where
      // it was left.
      if (in_exception) continue;
    }
    const uint32_t at = pc();
    // The end is exclusive, so an empty range (start equal to end) acts as a single step.
    if (at < start || at >= end) break;
  }
  last_stop_ = stop_reply(interrupted, link, at_breakpoint);
  return last_stop_;
}

std::string GdbSession::resume(bool step, std::optional<uint32_t> address, SessionLink &link) {
  // Set first, because the breakpoint test below looks at the PC the run starts from.
  if (address) board_.set_core_register(UC_ARM_REG_PC, *address);
  bool interrupted = false;
  using Reason = DebugHalt::Reason;
  if (step) {
    board_.step();
  } else if (!board_.stopped()) {
    // A continue from a breakpoint first runs its instruction, as a step does.
    bool run = true;
    if (board_.has_breakpoint(board_.core_register(UC_ARM_REG_PC))) {
      board_.step();
      // The run goes on only if that instruction completed as a plain step. If it stopped the
      // board or hit a watchpoint, that is what gets reported.
      run = !board_.stopped() && board_.debug_halt().reason == Reason::Step;
    }
    while (run) {
      board_.run_for(kRunSlice);
      // Reason None means only that the slice's time ran out. The halt is tested before the link
      // is asked, since stop_reply() puts an interrupt above a halt and would hide a breakpoint
      // reached in the same slice. A breakpoint 35 ms ahead takes four slices and three polls.
      if (board_.stopped() || board_.debug_halt().reason != Reason::None) break;
      interrupted = link.interrupt_requested();
      run = !interrupted;
    }
  }
  last_stop_ = stop_reply(interrupted, link);
  return last_stop_;
}

// The order of the cases is their priority: a stopped board first, then the client's interrupt,
// then the board's debug halt. The signal stays SIGTRAP unless one of the first two changes it.
std::string GdbSession::stop_reply(bool interrupted, SessionLink &link, bool at_breakpoint) {
  int signal = kSigTrap;
  std::string reason;
  if (board_.stopped()) {
    const StopReport &report = board_.stop_report();
    // The report names symbols of the image, which may hold any byte.
    link.console_output("vboard: " + printable(report.text) + "\n");
    if (report.kind != StopKind::UnhandledInterrupt) signal = kSigSegv;
  } else if (interrupted) {
    signal = kSigInt;
  } else {
    const DebugHalt &halt = board_.debug_halt();
    const uint32_t pc = board_.core_register(UC_ARM_REG_PC);
    if (halt.reason == DebugHalt::Reason::Watchpoint) {
      reason = (halt.watch == WatchKind::Write  ? "watch:"
                : halt.watch == WatchKind::Read ? "rwatch:"
                                                : "awatch:") +
               hex32(halt.address) + ";";
    } else if (at_breakpoint ||
               (halt.reason == DebugHalt::Reason::Breakpoint && halt.address == pc)) {
      // find() rather than [], so that a lookup leaves no empty entry behind. Where the client has
      // set no breakpoint, kinds is 0 and the reply is a plain trap without a reason. With both
      // kinds set, the software one is named if the client takes it.
      const auto it = breakpoint_kinds_.find(pc);
      const uint8_t kinds = it != breakpoint_kinds_.end() ? it->second : 0;
      if ((kinds & kSoftware) != 0 && client_swbreak_) {
        reason = "swbreak:;";
      } else if ((kinds & kHardware) != 0 && client_hwbreak_) {
        reason = "hwbreak:;";
      }
    }
  }
  std::string reply = "T" + hex2(signal);
  // Sends the registers gdb wants at every stop along with the reply, which spares it a separate
  // request.
  for (const int r : {kGdbSp, kGdbLr, kGdbPc}) {
    reply += hex2(r) + ":" + hex_le32(board_.core_register(kGdbRegisters[r].uc_register)) + ";";
  }
  return reply + "thread:1;" + reason;
}

std::string GdbSession::monitor(std::string_view command, SessionLink &link) {
  // Trims the blanks at both ends: "  time\n" has first 2 and last 5 and leaves "time". Blanks
  // inside are kept, so "reset  halt" with two of them is unknown. A blank line becomes empty and
  // shows the help.
  const size_t first = command.find_first_not_of(" \t");
  const size_t last = command.find_last_not_of(" \t\r\n");
  command = first == std::string_view::npos ? std::string_view()
                                            : command.substr(first, last - first + 1);
  // Read when called, so each use below must come after the reset or power-on for the PC to be the
  // reset vector.
  const auto reset_vector = [this] { return "0x" + hex32(board_.core_register(UC_ARM_REG_PC)); };
  if (command == "reset" || command == "reset run" || command == "reset halt" ||
      command == "reset init") {
    board_.system_reset();
    // Replaces the stop from before the reset, whose PC and SP no longer hold. This short form
    // carries no registers, so a client that asks '?' has to read them.
    last_stop_ = "T05thread:1;";
    const bool halt = command == "reset halt" || command == "reset init";
    link.console_output("system reset (RAM and the backup domain kept): " +
                        std::string(halt ? "halted at the reset vector "
                                         : "the firmware runs from its reset vector ") +
                        reset_vector() + (halt ? "\n" : " at the next continue\n"));
  } else if (command == "power-cycle") {
    board_.power_on();
    last_stop_ = "T05thread:1;";
    link.console_output(
        "power cycled (RAM, backup domain and registers lost): halted at the "
        "reset vector " +
        reset_vector() + "\n");
  } else if (command == "time") {
    BoardTarget target(board_, rtc_);
    const std::string calendar = read_calendar(target).value_or("not modelled");
    link.console_output("virtual time " + format_clock(board_.now()) + " (" +
                        format_seconds(board_.now()) + " s), core clock " +
                        std::to_string(board_.core_clock_hz()) + " Hz\nrtc " + calendar + "\n");
  } else if ((command == "coverage" || starts_with(command, "coverage ") ||
              starts_with(command, "coverage\t")) &&
             coverage_writer_) {
    // The file name is the rest of the line after one word of blanks, as gdb passes it.
    std::string path(command.substr(8));
    // A bare "coverage" leaves an empty path, which gets the message about the missing FILE.
    // Blanks within the name stay part of it.
    path.erase(0, path.find_first_not_of(" \t"));
    if (path == "clear") board_.clear_coverage();
    // The writer runs only in the last branch, when the path is a usable name. The NUL test is
    // there because the command was decoded from hex and can hold any byte, and a C file call
    // would cut the name at the first zero. "clear" is taken as the command, so a file of that
    // name needs a path such as "./clear".
    link.console_output(path == "clear" ? "coverage cleared\n"
                        : path.empty()  ? "vboard: monitor coverage needs a FILE\n"
                        : path.find('\0') != std::string::npos
                            ? "vboard: monitor coverage: a file name holds no NUL byte (" +
                                  quoted(path) + ")\n"
                            : coverage_writer_(path) + "\n");
  } else if ((command == "profile" || starts_with(command, "profile ") ||
              starts_with(command, "profile\t")) &&
             profile_writer_) {
    std::string path(command.substr(7));
    // Works as coverage does. Without a writer the whole branch is passed over and the command
    // ends up as unknown.
    path.erase(0, path.find_first_not_of(" \t"));
    if (path == "clear") board_.clear_profile();
    link.console_output(path == "clear" ? "profile cleared\n"
                        : path.empty()  ? "vboard: monitor profile needs a FILE\n"
                        : path.find('\0') != std::string::npos
                            ? "vboard: monitor profile: a file name holds no NUL byte (" +
                                  quoted(path) + ")\n"
                            : profile_writer_(path) + "\n");
  } else if ((command == "trace" || starts_with(command, "trace ") ||
              starts_with(command, "trace\t")) &&
             trace_handler_) {
    std::string path(command.substr(5));
    path.erase(0, path.find_first_not_of(" \t"));
    // "off" is not handled here: it goes to the handler like a file name, and the handler tells
    // the two apart.
    link.console_output(path.empty() ? "vboard: monitor trace needs a FILE (or off)\n"
                        : path.find('\0') != std::string::npos
                            ? "vboard: monitor trace: a file name holds no NUL byte (" +
                                  quoted(path) + ")\n"
                            : trace_handler_(path) + "\n");
  } else if (command == "help" || command.empty()) {
    link.console_output(kMonitorHelp);
  } else {
    link.console_output("vboard: unknown monitor command " + quoted(command) +
                        " (monitor help lists them)\n");
  }
  // "OK" also follows an unknown command or a missing file name; the console text alone tells the
  // user how it went.
  return "OK";
}

}  // namespace vboard::gdb
