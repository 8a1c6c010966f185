// Reading, writing and printing the value of a resolved expression through a memory port.
// Printing: integers of every C type (uint8_t and char too) and enums as decimal numbers,
// bool as 0 or 1, float with nine significant digits and double with seventeen (enough to
// tell any two apart), pointers as 0x-prefixed 8-digit hexadecimal, structs as
// {member=value, ...} and arrays as {value, ...}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "debug_info.h"
#include "memory_port.h"

namespace vboard {

// The raw bits of a scalar (a bit field's own bits, shifted down), zero-extended.
std::optional<uint64_t> read_bits(const Variable &v, MemoryPort &memory, std::string *error);

// A scalar's value as a number (signed, unsigned, float, bool, enum or pointer).
std::optional<double> read_number(const Variable &v, MemoryPort &memory, std::string *error);

// The value printed as described above, scalars and aggregates alike.
std::optional<std::string> read_text(const Variable &v, MemoryPort &memory, std::string *error);

// Stores `bits` (truncated to the scalar's width) into a scalar; a bit field is updated with a
// read-modify-write of the bytes it spans.
bool write_bits(const Variable &v, MemoryPort &memory, uint64_t bits, std::string *error);

// Parses `text` for the scalar's type and stores it: integers in decimal or 0x-hexadecimal
// (range-checked), floats as C literals, bool as true/false/0/1, enums by number or
// enumerator name.
bool write_text(const Variable &v, MemoryPort &memory, std::string_view text, std::string *error);

// How a scalar's raw bits print (see above); `bit_size` is 0 unless it is a bit field.
std::string format_scalar(const DebugType &type, uint64_t bits, uint32_t bit_size = 0);

// A peripheral register's value: "0x" and eight hexadecimal digits.
std::string format_register(uint32_t value);

}  // namespace vboard
