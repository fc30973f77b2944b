/*
 * Builds a Python property from a getter and a setter, adding a deleter that raises AttributeError
 * and passing None as the docstring when doc is null.
 */
#include "python/bind/named.hpp"

namespace tolvik::py {

void add_property(nb::handle cls, const char* name, nb::object getter, nb::object setter, const char* doc) {
  nb::object deleter = nb::cpp_function([](nb::handle) {
    PyErr_SetString(PyExc_AttributeError, "property has no deleter");
    throw nb::python_error();
  });
  nb::object property = nb::module_::import_("builtins").attr("property");
  nb::setattr(cls, name, property(getter, setter, deleter, doc ? nb::object(nb::str(doc)) : nb::none()));
}

}  // namespace tolvik::py
