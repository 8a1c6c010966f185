// Folded stacks ("root;caller;callee COUNT" per line, as `vboard run --profile-format
// folded` writes them) drawn as a flame graph: one box per function on each stack, its
// width its share of the total, the roots at the bottom, each box titled with its name and
// cost (a viewer shows it on hover). Usage: flamegraph-svg [--title TEXT] < folded > svg
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

// One frame in the tree that the input stacks merge into: stacks with the same leading frames
// share nodes. `total` includes everything called from the frame, so "a;b 3" and "a 2" leave a
// with 5 and b with 3.
struct Node {
  uint64_t total = 0;
  // Sorted by name, so siblings are drawn in the same order whatever the order of the input lines.
  std::map<std::string, std::unique_ptr<Node>> children;
};

constexpr double kWidth = 1200, kRow = 17, kPad = 10, kTop = 34, kCharWidth = 6.6;

// Works in a single pass over the input, so the ampersands it adds are not escaped again.
std::string escaped(const std::string &text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Levels below `n`: 0 for a leaf, and for the root the frame count of the longest stack.
int depth_of(const Node &n) {
  int d = 0;
  for (const auto &[name, child] : n.children) d = std::max(d, 1 + depth_of(*child));
  return d;
}

// A warm colour that stays the same for a name from one graph to the next.
std::string colour_of(const std::string &name) {
  uint32_t h = 2166136261U;
  // FNV-1a; the cast keeps bytes above 127 from being sign-extended where char is signed.
  for (const char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619U;
  char text[32];
  std::snprintf(text, sizeof text, "rgb(%u,%u,%u)", 205 + h % 50, 80 + (h >> 8) % 130,
                (h >> 16) % 55);
  return text;
}

void draw(std::ostream &out, const std::string &name, const Node &n, double x, int level, int depth,
          double scale, uint64_t all) {
  const double w = static_cast<double>(n.total) * scale;
  // Skips the whole subtree, as no child is wider than its parent. The caller still advances by
  // this width, so later siblings keep their place.
  if (w < 0.3) return;
  // SVG's y grows downwards: with depth 3, level 1 lands at 34 + 2 * 17 = 68 and level 3 at 34.
  const double y = kTop + (depth - level) * kRow;
  char share[32];
  std::snprintf(share, sizeof share, "%.2f",
                100.0 * static_cast<double>(n.total) / static_cast<double>(all));
  out << "<g><title>" << escaped(name) << " (" << n.total << " instructions, " << share
      << " %)</title><rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << w << "\" height=\""
      << kRow - 1 << "\" fill=\"" << colour_of(name) << "\" rx=\"2\"/>";
  // A width of 60 gives 54 / 6.6, so 8 characters; a longer name keeps 6 and gets "..".
  const size_t fits = static_cast<size_t>((w - 6) / kCharWidth);
  if (fits >= 3) {
    // Cut before escaping, so that no entity is split.
    std::string label = name.size() <= fits ? name : name.substr(0, fits - 2) + "..";
    out << "<text x=\"" << x + 3 << "\" y=\"" << y + kRow - 5 << "\">" << escaped(label)
        << "</text>";
  }
  out << "</g>\n";
  // Children fill from the parent's left edge; the frame's own cost stays as a gap on the right.
  double at = x;
  for (const auto &[child_name, child] : n.children) {
    draw(out, child_name, *child, at, level + 1, depth, scale, all);
    at += static_cast<double>(child->total) * scale;
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string title = "Flame graph";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--title" && i + 1 < argc) {
      title = argv[++i];
    } else {
      std::cerr << "usage: flamegraph-svg [--title TEXT] < FOLDED > SVG\n";
      return 2;
    }
  }
  Node root;
  std::string line;
  while (std::getline(std::cin, line)) {
    // The last space, since function names may contain spaces themselves.
    const size_t space = line.rfind(' ');
    if (space == std::string::npos) continue;
    uint64_t count = 0;
    try {
      // Throws when no number is found or it is out of range; the line is then dropped before any
      // total changes.
      count = std::stoull(line.substr(space + 1));
    } catch (...) {
      continue;
    }
    root.total += count;
    Node *at = &root;
    std::istringstream frames(line.substr(0, space));
    std::string frame;
    while (std::getline(frames, frame, ';')) {
      auto &child = at->children[frame];
      // operator[] leaves a null pointer under a new name.
      if (!child) child = std::make_unique<Node>();
      child->total += count;
      at = child.get();
    }
  }
  const int depth = depth_of(root);
  const double height = kTop + (depth + 1) * kRow + kPad;
  std::cout << "<?xml version=\"1.0\" standalone=\"no\"?>\n"
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth + 2 * kPad
            << "\" height=\"" << height << "\" viewBox=\"0 0 " << kWidth + 2 * kPad << " " << height
            << "\" font-family=\"Verdana, sans-serif\" font-size=\"11\">\n"
            << "<rect width=\"100%\" height=\"100%\" fill=\"#fdfdf6\"/>\n"
            << "<text x=\"" << kPad + kWidth / 2 << "\" y=\"22\" font-size=\"15\" "
            << "text-anchor=\"middle\">" << escaped(title) << "</text>\n";
  // Without counts the scale would divide by zero; the output is then just background and title.
  if (root.total != 0) {
    const double scale = kWidth / static_cast<double>(root.total);
    double at = kPad;
    for (const auto &[name, child] : root.children) {
      draw(std::cout, name, *child, at, 1, depth, scale, root.total);
      at += static_cast<double>(child->total) * scale;
    }
  }
  std::cout << "</svg>\n";
  return std::cout ? 0 : 1;
}
