#pragma once
// Cancellation checks of the mesh builders.
#include <cstddef>
#include <functional>

#include "lib/error.hpp"

namespace tolvik::mesh {

// now() asks at once, every() once in a few thousand calls; a true answer
// throws lib::TolvikError of kind Cancelled.
class Poll {
 public:
  explicit Poll(const std::function<bool()>& cancelled) : cancelled_(cancelled) {}
  void now() const {
    if (cancelled_ && cancelled_()) throw lib::TolvikError(lib::ErrorKind::Cancelled, "cancelled");
  }
  void every() {
    if ((++calls_ & 4095) == 0) now();
  }

 private:
  const std::function<bool()>& cancelled_;
  std::size_t calls_ = 0;
};

}  // namespace tolvik::mesh
