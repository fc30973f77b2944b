#pragma once
#include <string>

namespace tolvik::pipeline {

// The key of a cache entry; equal when the texts are byte-for-byte equal.
struct CacheKey {
  std::string tag;
  bool operator==(const CacheKey&) const = default;
};

}  // namespace tolvik::pipeline
