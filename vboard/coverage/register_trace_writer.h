// The register-access trace of a run as CSV, streamed row by row through a buffered file
// (nothing held but the last value seen of each register):
//
//   time_s,master,pc,function,register,access,width,value,fields
//   0.000001250,core,0x08000d1a,clock_init<system_init,RCC.CR,write,4,0x00010083,HSEON 0->1
//   0.000812500,DMA1 channel 1,,,ADC1.DR,read,2,0x0000053c,
//
// time_s: virtual time in seconds; pc: the accessing instruction's address; function: the function
// holding the accessing instruction with the functions inlined into it, outermost first, joined by
// '<' read as "inlines" (from the DWARF scopes; the symbol's name without them); fields: for a
// write, the fields (by the register map's names) that differ from the last value the trace saw of
// that register (read or written); before the first, the fields the write sets, as NAME=value.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lcov_tracefile.h"
#include "register_access.h"

namespace vboard {

class FunctionChains;

class RegisterTraceWriter final : public RegisterTraceSink {
 public:
  // Opens `path` (created or replaced) and writes the header; `file` is the image file as it
  // was loaded, for the names of the code.
  RegisterTraceWriter(const std::string &path, const ImageFile &file);
  ~RegisterTraceWriter() override;
  RegisterTraceWriter(const RegisterTraceWriter &) = delete;
  RegisterTraceWriter &operator=(const RegisterTraceWriter &) = delete;

  void on_access(const RegisterAccess &access) override;
  // Flushes and closes the file; false when any write failed.
  bool finish();
  bool good() const { return static_cast<bool>(out_); }
  uint64_t rows() const { return rows_; }

 private:
  const std::string &place_of(uint32_t pc, bool after);

  std::ofstream out_;
  std::vector<char> buffer_;
  std::unique_ptr<FunctionChains> chains_;
  std::unordered_map<uint32_t, std::string> places_;   // "PC,function" by the core's PC
  std::unordered_map<uint32_t, uint32_t> last_value_;  // by register address
  uint64_t rows_ = 0;
};

}  // namespace vboard
