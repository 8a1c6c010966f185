// What the board has fitted and what reaches the chip from outside: the crystals and their
// start-up times, the voltages on the analog inputs, the state in which an earlier firmware
// left the battery-backed domain; and how the board runs the core. The peripheral models
// read these; nothing outside the chip reaches a model any other way.
#pragma once

#include <cstdint>
#include <map>

#include "analog_input_series.h"
#include "ticks.h"

namespace vboard {

// The backup domain (RTC, backup registers, RCC BDCR) at the first power-on of the board.
enum class BackupDomainAtPowerOn : uint8_t {
  Fresh,       // never powered before: every register at its reset value
  ForeignRtc,  // an earlier firmware left the RTC running from the LSI and filled the
               // backup data registers; the battery kept them
};

struct BoardOptions {
  bool hse_present = true;  // 8 MHz crystal
  bool lse_present = true;  // 32.768 kHz watch crystal

  // Oscillator start-up and lock times from the enable bit to the ready flag (datasheet
  // typical values where it gives one, its maximum where it gives only that).
  Ticks hsi_startup = 2 * kTicksPerMicrosecond;   // tSU(HSI), max 2 us
  Ticks hse_startup = 2 * kTicksPerMillisecond;   // tSU(HSE), typ 2 ms
  Ticks lse_startup = 3 * kTicksPerSecond;        // tSU(LSE), typ 3 s
  Ticks lsi_startup = 85 * kTicksPerMicrosecond;  // tSU(LSI), max 85 us
  Ticks pll_lock = 200 * kTicksPerMicrosecond;    // tLOCK, max 200 us

  // Analog inputs: channel -> counts, from power-on; then each row of the series from its
  // time on (a channel a row does not name keeps its value). Unnamed channels read 0.
  std::map<int, uint16_t> analog_inputs;
  AnalogInputSeries analog_series;

  BackupDomainAtPowerOn backup_domain = BackupDomainAtPowerOn::Fresh;

  // Without the engine's fast part: on the board's own engine every instruction runs on its
  // reference interpreter (no translation), on Unicorn on its counted engine. Slower, the
  // same results; for comparing the two.
  bool counted_engine_only = false;

  // The CPU engine. Translator: the board's own (vboard/engine), which translates flash code
  // and interprets the rest, with the Cortex-M3's undefined encodings and CCR traps. Unicorn:
  // Unicorn 2's counted engine with a second Unicorn engine for long stretches of flash
  // code, kept as a reference (it runs some encodings the Cortex-M3 does not have and has no
  // CCR traps). The same results on every program a Cortex-M3 runs (where the architecture
  // leaves a choice the board makes one for both, docs/virtual-board.md), but for a
  // store over a later instruction of its own IT block, which Unicorn runs as it was. Hosts
  // without the translator (not x86-64) run Unicorn.
  enum class FastEngineKind : uint8_t { Unicorn, Translator };
  FastEngineKind fast_engine = FastEngineKind::Translator;

  // While the core stands halted (halt_for), a stretch in which the chip's activity repeats
  // itself exactly (a timer triggering conversions whose results DMA stores, period after
  // period) is jumped over whole periods at a time instead of being run event by event,
  // up to the next thing that can change the outcome. The results are the same either way;
  // false runs every event, for comparing the two.
  bool skip_repeated_halted_time = true;

  // Record which instructions run and which way each conditional instruction goes
  // (Board::coverage()), on every engine; the run itself is the same.
  bool coverage = false;

  // Record the run's profile (Board::profile()): the cost of each instruction as coverage
  // records it, and the call graph from calls, returns, tail calls and exception entry
  // and return. The board's own engine only; the run itself is the same.
  bool profile = false;
};

}  // namespace vboard
