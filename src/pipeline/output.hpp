#pragma once
// Stage outputs: owned, type-erased, thread-safe values. Once the executor
// accepts one it becomes shared and read-only; consumers get the concrete
// type back by a checked downcast.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace tolvik::pipeline {

class Any {
 public:
  virtual ~Any() = default;
};

template <class T>
class Boxed final : public Any {
 public:
  explicit Boxed(T v) : value(std::move(v)) {}
  T value;
};

using Output = std::unique_ptr<Any>;
using SharedOutput = std::shared_ptr<const Any>;
// The outputs of the nodes of one execution that succeeded, by node key.
using Results = std::unordered_map<std::string, SharedOutput>;

template <class T>
Output box(T v) {
  return std::make_unique<Boxed<T>>(std::move(v));
}

// The held value when `a` holds exactly a T, else null.
template <class T>
const T* downcast(const Any* a) {
  auto* b = dynamic_cast<const Boxed<T>*>(a);
  return b ? &b->value : nullptr;
}

}  // namespace tolvik::pipeline
