// Raw ELF files for the tests that feed the loader damaged or unusual images: the bytes of a
// built image, a copy written to the test's temporary directory, and the place of a section
// header or a header field to patch.
#pragma once

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vboard {

inline std::vector<char> file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string write_temp(const std::string &name, const std::vector<char> &bytes) {
  std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Overwrites the bytes at `offset` with those of `value`.
template <typename T>
void patch(std::vector<char> *file, size_t offset, T value) {
  std::memcpy(file->data() + offset, &value, sizeof value);
}

inline Elf32_Ehdr elf_header(const std::vector<char> &file) {
  Elf32_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  return eh;
}

// File offset of the section header of section `name`; 0 when there is none.
inline size_t section_header_offset(const std::vector<char> &file, const std::string &name) {
  const Elf32_Ehdr eh = elf_header(file);
  Elf32_Shdr names;
  std::memcpy(&names, file.data() + eh.e_shoff + size_t{eh.e_shstrndx} * eh.e_shentsize,
              sizeof names);
  for (size_t i = 1; i < eh.e_shnum; ++i) {
    const size_t at = eh.e_shoff + i * eh.e_shentsize;
    Elf32_Shdr sh;
    std::memcpy(&sh, file.data() + at, sizeof sh);
    if (name == file.data() + names.sh_offset + sh.sh_name) return at;
  }
  return 0;
}

}  // namespace vboard
