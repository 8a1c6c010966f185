// The engine workload: the same objects run on every engine the bench compares (the board
// on the STM32F103 map, QEMU on the LM3S6965 map); only the vector table and the way the
// result leaves the chip differ (workload_finish, one per map).
#pragma once

#include <cstdint>

// The checksum a workload image reports when an exception ended it.
constexpr uint32_t kWorkloadFaulted = 0xFA017ED0U;

extern "C" {
// Runs `rounds` rounds of the workload; gives a checksum of every result it computed.
uint32_t workload_run(uint32_t rounds);
// Hands the checksum to the outside world and stops the program (the map's own way).
[[noreturn]] void workload_finish(uint32_t checksum);
}
