/*
 * Holds the first Python error that must stop a long operation until it can be raised to the
 * caller. Errors enter through absorb, which absorb_pending and check_signals also use, and leave
 * through rethrow_if_raised. A process-wide map from a run's key to its shared Interrupt serves
 * code that knows only the key. m_ guards error_ and g_scopes_mutex guards the map.
 */
#include "python/bind/interrupt.hpp"

#include <unordered_map>

namespace tolvik::py {

bool Interrupt::absorb(nb::python_error& e) {
  if (e.matches(PyExc_Exception)) return false;
  std::lock_guard lock(m_);
  if (!error_) error_ = std::make_unique<nb::python_error>(std::move(e));
  raised_.store(true);
  return true;
}

bool Interrupt::absorb_pending() {
  if (!PyErr_Occurred()) return false;
  // Constructing this takes the pending error out of the interpreter, so the indicator is clear
  // even when absorb declines it.
  nb::python_error e;
  return absorb(e);
}

bool Interrupt::check_signals() {
  if (PyErr_CheckSignals() != 0) {
    nb::python_error e;
    if (!absorb(e)) {
      // A handler's ordinary error still stops the call: it was meant for the caller.
      std::lock_guard lock(m_);
      if (!error_) error_ = std::make_unique<nb::python_error>(std::move(e));
      raised_.store(true);
    }
  }
  return raised();
}

void Interrupt::rethrow_if_raised() {
  std::unique_ptr<nb::python_error> e;
  {
    std::lock_guard lock(m_);
    // Emptied under the lock, so a second call throws nothing; raised_ stays true.
    e.swap(error_);
  }
  if (e) throw nb::python_error(std::move(*e));
}

namespace {

std::mutex g_scopes_mutex;
std::unordered_map<const void*, std::shared_ptr<Interrupt>>& scopes() {
  static auto* m = new std::unordered_map<const void*, std::shared_ptr<Interrupt>>();
  return *m;
}

}  // namespace

InterruptScope::InterruptScope(const void* key, std::shared_ptr<Interrupt> interrupt) : key_(key) {
  std::lock_guard lock(g_scopes_mutex);
  scopes()[key] = std::move(interrupt);
}

InterruptScope::~InterruptScope() {
  // Declared before the lock, so it is destroyed after the mutex is released, along with any
  // Python error it owns.
  std::shared_ptr<Interrupt> gone;
  std::lock_guard lock(g_scopes_mutex);
  auto it = scopes().find(key_);
  if (it != scopes().end()) {
    gone = std::move(it->second);
    scopes().erase(it);
  }
}

std::shared_ptr<Interrupt> interrupt_for(const void* key) {
  std::lock_guard lock(g_scopes_mutex);
  auto it = scopes().find(key);
  return it == scopes().end() ? nullptr : it->second;
}

bool poll_interrupt(Interrupt& interrupt) {
  if (interrupt.raised()) return true;
  nb::gil_scoped_acquire gil;
  return interrupt.check_signals();
}

}  // namespace tolvik::py
