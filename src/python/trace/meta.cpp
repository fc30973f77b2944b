/*
 * Converts trace metadata to Python by mutual recursion: a map becomes a dict whose values go
 * through the variant visitor, which calls back for nested maps and lists.
 */
#include "python/trace/meta.hpp"

#include <nanobind/stl/string.h>

namespace tolvik::py {

nb::object metavalue_to_py(const trace::MetaValue& v) {
  return std::visit(
      [](const auto& x) -> nb::object {
        using V = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<V, std::vector<trace::MetaValue>>) {
          nb::list l;
          for (const auto& e : x) l.append(metavalue_to_py(e));
          return l;
        } else if constexpr (std::is_same_v<V, trace::MetaMap>) {
          return meta_to_py_dict(x);
        } else if constexpr (std::is_same_v<V, bool>) {
          return nb::bool_(x);
        } else {
          return nb::cast(x);
        }
      },
      v.value);
}

nb::dict meta_to_py_dict(const trace::MetaMap& m) {
  nb::dict d;
  // Building the key from pointer and length keeps any NUL byte inside it, where a plain C string
  // would end early.
  for (const auto& [k, v] : m) d[nb::str(k.data(), k.size())] = metavalue_to_py(v);
  return d;
}

nb::dict meta_to_py_dict(const std::optional<trace::MetaMap>& m) { return m ? meta_to_py_dict(*m) : nb::dict(); }

}  // namespace tolvik::py
