// The page's files (assets/), embedded into the program at build time by embed_assets.cmake:
// the server answers from these and from nothing on the disk.
#pragma once

#include <string_view>
#include <vector>

namespace vboard::serve {

struct PageAsset {
  std::string_view path;  // "/index.html", "/app.js", "/style.css"
  std::string_view body;
};

const std::vector<PageAsset> &page_assets();

}  // namespace vboard::serve
