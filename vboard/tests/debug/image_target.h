// A Target for resolving and sampling watch expressions without a board: the memory of an
// image as after start-up (ImageMemory) and a few registers by name. It never runs: the
// watch list needs no time to pass.
#pragma once

#include <map>
#include <string>

#include "image_memory.h"
#include "target.h"

namespace vboard {

class ImageTarget : public Target {
 public:
  explicit ImageTarget(const ElfImage &image) : memory_(image) {}

  void run_for(DurationTicks) override {}
  void halt_for(DurationTicks) override {}
  void system_reset() override {}
  DurationTicks now() const override { return 0; }
  bool stopped() const override { return false; }
  std::string stop_report() const override { return ""; }
  std::optional<uint32_t> read_register(std::string_view name) override {
    const auto it = registers.find(name);
    if (it == registers.end()) return std::nullopt;
    return it->second;
  }
  std::optional<uint32_t> rtc_counter() const override { return std::nullopt; }
  MemoryPort &memory() override { return memory_; }

  std::map<std::string, uint32_t, std::less<>> registers{{"TIM3.CR1", 0x81}, {"RCC.CFGR", 0}};

 private:
  ImageMemory memory_;
};

}  // namespace vboard
