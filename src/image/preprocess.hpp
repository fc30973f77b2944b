#pragma once
// Binarisation (Otsu or fixed threshold) and 8-connected components of binary images.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tolvik::image::preprocess {

// Union-find over provisional labels 0..width*height, flattened by path compression.
struct DisjointSet {
  std::vector<std::uint32_t> parent;
  explicit DisjointSet(std::size_t n);
  std::uint32_t find(std::uint32_t x);
};

struct Components {
  std::vector<std::uint32_t> labels;  // 0 background, components 1..k in raster order of their first pixel
  std::vector<std::uint32_t> areas;   // areas[label - 1]
};

std::uint8_t otsu_threshold(std::span<const std::uint8_t> gray);
std::vector<std::uint8_t> grayscale_to_binary(std::span<const std::uint8_t> gray, std::size_t width, std::size_t height,
                                              std::uint8_t threshold, bool invert, bool auto_threshold);
// The same into `out` (width * height bytes).
void grayscale_to_binary(std::span<const std::uint8_t> gray, std::size_t width, std::size_t height,
                         std::uint8_t threshold, bool invert, bool auto_threshold, std::span<std::uint8_t> out);
Components connected_components_8(std::span<const std::uint8_t> binary, std::size_t width, std::size_t height);
std::vector<std::uint32_t> get_component_areas(std::span<const std::uint8_t> binary, std::size_t width,
                                               std::size_t height);
std::vector<std::uint8_t> filter_components(std::span<const std::uint8_t> binary, std::size_t width, std::size_t height,
                                            std::size_t min_area);
std::vector<std::uint8_t> denoise_binary(std::span<const std::uint8_t> binary, std::size_t width, std::size_t height);
std::uint32_t compute_adaptive_threshold(std::span<const std::uint32_t> areas);

}  // namespace tolvik::image::preprocess
