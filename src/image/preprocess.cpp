#include "image/preprocess.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "lib/error.hpp"
#include "lib/prof.hpp"

namespace tolvik::image::preprocess {

namespace {

void require_size(std::size_t len, std::size_t width, std::size_t height, const char* message) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || len != n) throw lib::ValueError(message);
}

bool any_foreground(std::span<const std::uint8_t> binary) {
  return std::any_of(binary.begin(), binary.end(), [](std::uint8_t v) { return v != 0; });
}

// 1 where the pixel's component has at least `min_area` pixels.
std::vector<std::uint8_t> keep_areas_at_least(const Components& c, std::size_t min_area) {
  std::vector<std::uint8_t> keep(c.areas.size() + 1, 0);
  for (std::size_t i = 0; i < c.areas.size(); ++i) keep[i + 1] = c.areas[i] >= min_area;
  std::vector<std::uint8_t> out(c.labels.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = keep[c.labels[i]];
  return out;
}

}  // namespace

DisjointSet::DisjointSet(std::size_t n) : parent(n) {
  for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<std::uint32_t>(i);
}

std::uint32_t DisjointSet::find(std::uint32_t x) {
  std::uint32_t root = x;
  while (parent[root] != root) root = parent[root];
  while (parent[x] != root) {
    const std::uint32_t next = parent[x];
    parent[x] = root;
    x = next;
  }
  return root;
}

std::uint8_t otsu_threshold(std::span<const std::uint8_t> gray) {
  if (gray.empty()) return 128;
  std::uint64_t hist[256] = {};
  for (std::uint8_t v : gray) ++hist[v];
  const double total = static_cast<double>(gray.size());
  double sum = 0.0;
  for (int k = 0; k < 256; ++k) sum += static_cast<double>(k) * static_cast<double>(hist[k]);
  double wb = 0.0, sb = 0.0, best = 0.0;
  int t = 0;
  for (int k = 0; k < 256; ++k) {
    if (hist[k] == 0) continue;
    wb += static_cast<double>(hist[k]);
    sb += static_cast<double>(k) * static_cast<double>(hist[k]);
    if (wb == total) break;
    const double wf = total - wb;
    const double mb = sb / wb, mf = (sum - sb) / wf;
    const double v = wb * wf * (mb - mf) * (mb - mf);
    if (v > best) {
      best = v;
      t = k;
    }
  }
  return static_cast<std::uint8_t>(t);
}

std::vector<std::uint8_t> grayscale_to_binary(std::span<const std::uint8_t> gray, std::size_t width,
                                              std::size_t height, std::uint8_t threshold, bool invert,
                                              bool auto_threshold) {
  require_size(gray.size(), width, height, "gray buffer size mismatch");
  const std::uint8_t t = auto_threshold ? otsu_threshold(gray) : threshold;
  std::vector<std::uint8_t> out(gray.size());
  if (invert)
    for (std::size_t i = 0; i < gray.size(); ++i) out[i] = gray[i] > t;
  else
    for (std::size_t i = 0; i < gray.size(); ++i) out[i] = gray[i] <= t;
  return out;
}

Components connected_components_8(std::span<const std::uint8_t> binary, std::size_t width, std::size_t height) {
  require_size(binary.size(), width, height, "binary buffer size mismatch");
  const std::size_t n = binary.size();
  if (n >= std::numeric_limits<std::uint32_t>::max())
    throw lib::ValueError("image of " + std::to_string(n) + " pixels is too large to label");
  Components c;
  c.labels.assign(n, 0);
  std::uint32_t* lab = c.labels.data();
  // Provisional labels are at most one per pixel; the set grows with them.
  DisjointSet ds(1);
  auto fresh = [&ds] {
    const auto l = static_cast<std::uint32_t>(ds.parent.size());
    ds.parent.push_back(l);
    return l;
  };
  auto join = [&ds](std::uint32_t m, std::uint32_t l) {
    const std::uint32_t rm = ds.find(m), rl = ds.find(l);
    if (rl != rm) ds.parent[rl] = rm;
  };
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = binary.data() + y * width;
    std::uint32_t* lrow = lab + y * width;
    const std::uint32_t* up = y > 0 ? lrow - width : nullptr;
    for (std::size_t x = 0; x < width; ++x) {
      if (row[x] == 0) continue;
      std::uint32_t nb[4];
      int k = 0;
      if (x > 0 && lrow[x - 1]) nb[k++] = lrow[x - 1];
      if (up) {
        if (up[x]) nb[k++] = up[x];
        if (x > 0 && up[x - 1]) nb[k++] = up[x - 1];
        if (x + 1 < width && up[x + 1]) nb[k++] = up[x + 1];
      }
      if (k == 0) {
        lrow[x] = fresh();
        continue;
      }
      std::uint32_t m = nb[0];
      for (int i = 1; i < k; ++i) m = std::min(m, nb[i]);
      lrow[x] = m;
      for (int i = 0; i < k; ++i)
        if (nb[i] != m) join(m, nb[i]);
    }
  }
  // Final labels in raster order of each component's first pixel.
  std::vector<std::uint32_t> final_of(ds.parent.size(), 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!lab[i]) continue;
    const std::uint32_t r = ds.find(lab[i]);
    std::uint32_t& f = final_of[r];
    if (!f) {
      c.areas.push_back(0);
      f = static_cast<std::uint32_t>(c.areas.size());
    }
    lab[i] = f;
    ++c.areas[f - 1];
  }
  return c;
}

std::vector<std::uint32_t> get_component_areas(std::span<const std::uint8_t> binary, std::size_t width,
                                               std::size_t height) {
  require_size(binary.size(), width, height, "binary buffer size mismatch");
  if (!any_foreground(binary)) return {};
  std::vector<std::uint32_t> areas = connected_components_8(binary, width, height).areas;
  std::sort(areas.begin(), areas.end());
  return areas;
}

std::vector<std::uint8_t> filter_components(std::span<const std::uint8_t> binary, std::size_t width,
                                            std::size_t height, std::size_t min_area) {
  require_size(binary.size(), width, height, "binary buffer size mismatch");
  if (min_area <= 1 || !any_foreground(binary)) return {binary.begin(), binary.end()};
  return keep_areas_at_least(connected_components_8(binary, width, height), min_area);
}

std::vector<std::uint8_t> denoise_binary(std::span<const std::uint8_t> binary, std::size_t width,
                                         std::size_t height) {
  require_size(binary.size(), width, height, "binary buffer size mismatch");
  if (!any_foreground(binary)) return {binary.begin(), binary.end()};
  Components c = connected_components_8(binary, width, height);
  if (c.areas.size() == 1) return {binary.begin(), binary.end()};
  std::vector<std::uint32_t> sorted = c.areas;
  std::sort(sorted.begin(), sorted.end());
  return keep_areas_at_least(c, compute_adaptive_threshold(sorted));
}

std::uint32_t compute_adaptive_threshold(std::span<const std::uint32_t> areas) {
  TOLVIK_PROF("tolvik::image::preprocess::compute_adaptive_threshold");
  if (areas.empty()) return 0;
  std::map<std::uint32_t, std::size_t> counts;
  for (std::uint32_t a : areas) ++counts[a];
  const bool noisy = std::any_of(counts.begin(), counts.end(),
                                 [](const auto& e) { return e.first <= 10 || e.second >= 10; });
  if (!noisy || counts.size() < 2) return 2;
  std::uint32_t below = 0, gap = 0;
  bool first = true;
  for (auto it = counts.begin(), next = std::next(it); next != counts.end(); ++it, ++next) {
    const std::uint32_t g = next->first - it->first;
    if (first || g > gap) {
      gap = g;
      below = it->first;
      first = false;
    }
  }
  return std::clamp<std::uint64_t>(std::uint64_t(below) + 1, 2, 100);
}

}  // namespace tolvik::image::preprocess
