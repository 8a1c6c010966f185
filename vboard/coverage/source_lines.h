// The line table of an image's DWARF information for the code in flash, with its file
// names resolved against a source root (shared by the coverage tracefile and the profile).
#pragma once

#include <elfutils/libdw.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vboard {

struct Row {
  uint32_t begin, end;  // the instructions of one line-table row
  size_t file;          // index into the file names
  int line;
};

// Lexical normalisation: no "." parts, "x/.." folded, no doubled slashes.
std::string normalise(const std::string &path);
// The path made absolute (symbolic links resolved where it exists).
std::string absolute(const std::string &path);
bool path_exists(const std::string &path);
std::string joined_path(const std::string &dir, const std::string &name);

class SourceNames {
 public:
  explicit SourceNames(const std::string &root) : root_(absolute(root.empty() ? "." : root)) {}

  // A file name of the line table, with the compile directory of its unit, as written into
  // the tracefile: relative to the source root when it lies below it.
  std::string resolve(const std::string &name, const std::string &comp_dir) const {
    std::string path = name;
    if (path.empty() || path[0] != '/') {
      const std::string in_comp = joined_path(comp_dir, name);
      if (!comp_dir.empty() && comp_dir[0] == '/') {
        path = in_comp;
      } else if (path_exists(joined_path(root_, in_comp))) {
        path = joined_path(root_, in_comp);
      } else {
        path = joined_path(root_, name);
      }
    }
    path = normalise(path);
    if (path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
        (path[root_.size()] == '/' || root_ == "/")) {
      return path.substr(root_.size() + (root_ == "/" ? 0 : 1));
    }
    return path;
  }
  bool in_tree(const std::string &resolved) const {
    if (resolved.empty() || resolved[0] == '/') return false;
    return resolved.compare(0, 3, "../") != 0;
  }

 private:
  std::string root_;
};

class LineTable {
 public:
  std::vector<Row> rows;  // by begin address
  std::vector<std::string> files;

  const Row *row_at(uint32_t address) const {
    auto it = std::upper_bound(rows.begin(), rows.end(), address,
                               [](uint32_t a, const Row &r) { return a < r.begin; });
    if (it == rows.begin()) return nullptr;
    --it;
    return address < it->end ? &*it : nullptr;
  }
  size_t file_index(const std::string &name) {
    const auto [it, added] = index_.emplace(name, files.size());
    if (added) files.push_back(name);
    return it->second;
  }

 private:
  std::map<std::string, size_t> index_;
};

bool in_flash(uint32_t address);

// Reads the rows of every unit's line table that lie in flash into `table`, sorted by
// address; false when there are none.
bool read_lines(Dwarf *dwarf, const SourceNames &names, LineTable *table);

}  // namespace vboard
