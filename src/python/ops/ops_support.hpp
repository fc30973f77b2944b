#pragma once
// Shared pieces of the Ops class bindings: the borrow guards that keep one
// call from changing an Ops another call is using, the argument forms of the
// builders, and the index rules of the queries.
#include "python/bind/text.hpp"
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/axis.hpp"
#include "ops/container/ops.hpp"
#include "ops/state.hpp"

namespace tolvik::py::ops_class {

namespace nb = nanobind;
using ops::container::Ops;

// A borrow of one object, released when the guard ends. Shared borrows
// coexist; an exclusive one excludes every other. A refused borrow raises
// RuntimeError at once ("Already mutably borrowed" / "Already borrowed").
class SharedBorrow {
 public:
  explicit SharedBorrow(const void* obj);
  ~SharedBorrow();
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  // False instead of raising.
  static bool try_take(const void* obj);
  static void release(const void* obj);

 private:
  const void* obj_;
};

class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(const void* obj);
  ~ExclusiveBorrow();
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;

 private:
  const void* obj_;
};

// An Ops argument (or None where `allow_none`), borrowed shared until the
// guard ends. Null for None.
struct OpsArg {
  const Ops* ops = nullptr;
  std::optional<SharedBorrow> borrow;
};
void take_ops_arg(const char* name, nb::handle obj, OpsArg& out, bool allow_none = false);
const ops::State& to_state_arg(const char* name, nb::handle obj);

// Argument forms.
double real(const char* name, nb::handle obj);
std::int32_t rate(const char* name, nb::handle obj);
std::int32_t i32(const char* name, nb::handle obj);
std::uint32_t u32(const char* name, nb::handle obj);
std::size_t index(const char* name, nb::handle obj);
std::int64_t signed_index(const char* name, nb::handle obj);
geo::Point3 point(const char* name, nb::handle obj);
bool flag(const char* name, nb::handle obj);
std::string uid(const char* name, nb::handle obj);
std::optional<std::string> optional_name(const char* name, nb::handle obj);
std::vector<std::uint8_t> power_values(const char* name, nb::handle obj);
std::optional<ops::AxisValues> extra(const char* name, nb::handle obj);

// Counts a negative index from the end; IndexError "index out of range: {}".
std::size_t normalize_index(std::int64_t idx, std::size_t count);
// IndexError "index out of range" unless idx < count.
void check_index(std::size_t idx, std::size_t count);

// A new Python Ops taking the value.
nb::object new_ops(Ops&& ops);

// The method groups of the class.
void bind_build(nb::class_<Ops>& cls);
void bind_query(nb::module_& m, nb::class_<Ops>& cls);
void bind_structure(nb::module_& m, nb::class_<Ops>& cls);
void bind_time(nb::class_<Ops>& cls);

}  // namespace tolvik::py::ops_class
