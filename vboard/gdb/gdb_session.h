// One debugger's view of the board: answers the packets of GDB's remote serial protocol
// (their payloads, after framing) on a Board - registers, memory through the board's debug
// port, breakpoints and watchpoints, continue and step, monitor commands - the way gdb 13
// expects them of an M-profile target with one thread.
//
// The board is halted whenever the session is not running it: virtual time moves only while
// a continue or a step runs the core. A continue runs in slices of kRunSlice of virtual
// time, asking the link between slices whether the client interrupted (Ctrl-C); slicing
// changes nothing of the run, so a run to a breakpoint ends at the same virtual time as any
// other run of the same board options.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "board.h"
#include "real_time_clock.h"

namespace vboard::gdb {

// What the session needs of the connection while it works.
class SessionLink {
 public:
  virtual ~SessionLink() = default;
  // Polled between slices of a run: the client sent Ctrl-C, or went away.
  virtual bool interrupt_requested() = 0;
  // Text for the debugger's console (sent as an 'O' packet before the reply).
  virtual void console_output(std::string_view text) = 0;
};

class GdbSession {
 public:
  static constexpr size_t kPacketSize = 0x4000;  // the largest packet the server takes
  static constexpr Ticks kRunSlice = 10 * kTicksPerMillisecond;
  // A range step (gdb's `step` and `next`) asks the link about Ctrl-C every so many steps.
  static constexpr uint64_t kStepsBetweenPolls = 4096;

  // `rtc`: the board's RTC model (for `monitor time`), or nullptr when it has none.
  explicit GdbSession(Board &board, const RealTimeClock *rtc = nullptr)
      : board_(board), rtc_(rtc) {}

  enum class After {
    Stay,         // go on serving the client
    StartNoAck,   // send the reply, then stop acknowledging (QStartNoAckMode)
    CloseClient,  // send the reply, then end the connection (D); the server waits for another
    EndServer,    // end the connection and the server (k, vKill)
  };
  struct Reply {
    std::optional<std::string> payload;  // none: the packet gets no reply ('k')
    After after = After::Stay;
  };
  Reply handle(std::string_view packet, SessionLink &link);

  // A client connected: the board's halting debug is enabled (a BKPT halts the core).
  void begin_client();

  // `monitor coverage FILE`: writes the coverage recorded so far to FILE and gives the line
  // to show (the command knows the image; a session without it has no such command).
  using CoverageWriter = std::function<std::string(const std::string &path)>;
  void set_coverage_writer(CoverageWriter writer) { coverage_writer_ = std::move(writer); }
  // `monitor profile FILE`: the same for the profile (callgrind's format).
  void set_profile_writer(CoverageWriter writer) { profile_writer_ = std::move(writer); }
  // `monitor trace FILE` / `monitor trace off`: the handler gets FILE or "off" and gives the
  // console line.
  void set_trace_handler(CoverageWriter handler) { trace_handler_ = std::move(handler); }

  // The client is gone (detached or disconnected): its breakpoints and watchpoints go with
  // it, and halting debug; the board stays as it is, halted, for the next client.
  void end_client();

 private:
  std::string query(std::string_view packet, SessionLink &link);
  std::string read_registers();
  std::string write_registers(std::string_view hex);
  std::string read_register(std::string_view number);
  std::string write_register(std::string_view assignment);
  std::string read_memory(std::string_view args);
  std::string write_memory(std::string_view args, bool binary);
  std::string debug_point(std::string_view args, bool insert);
  std::string resume_packet(std::string_view packet, SessionLink &link);
  std::string vcont(std::string_view actions, SessionLink &link);
  std::string resume(bool step, std::optional<uint32_t> address, SessionLink &link);
  std::string range_step(uint32_t start, uint32_t end, SessionLink &link);
  uint64_t exceptions_entered() const;
  // at_breakpoint: the core stands at a breakpoint it has not run (a range step ended there).
  std::string stop_reply(bool interrupted, SessionLink &link, bool at_breakpoint = false);
  std::string monitor(std::string_view command, SessionLink &link);
  std::string target_xml_chunk(std::string_view args);

  Board &board_;
  const RealTimeClock *rtc_;
  CoverageWriter coverage_writer_;
  CoverageWriter profile_writer_;
  CoverageWriter trace_handler_;
  // Breakpoints by address: bit 0 set by Z0 (software), bit 1 by Z1 (hardware).
  std::map<uint32_t, uint8_t> breakpoint_kinds_;
  bool client_swbreak_ = false;  // the client takes swbreak/hwbreak stop reasons
  bool client_hwbreak_ = false;
  std::string last_stop_ = "T05thread:1;";
};

}  // namespace vboard::gdb
