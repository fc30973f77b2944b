#pragma once
// A broken precondition of the caller: the operation aborts, the process goes
// on. The binding layer raises it as its panic exception (a BaseException).
#include <stdexcept>
#include <string>

namespace tolvik::lib {

class Panic : public std::logic_error {
 public:
  explicit Panic(const std::string& msg) : std::logic_error(msg) {}
};

}  // namespace tolvik::lib
