#pragma once
// Errors of host callbacks. What an ordinary Exception a callback raises is
// dropped, as the operations promise; anything else (KeyboardInterrupt,
// SystemExit, the panic exception) stops the operation, which then raises it
// to its caller. Ctrl-C reaches a long call the same way: the thread that
// waits for it checks the interpreter's signals and keeps the exception.
#include <nanobind/nanobind.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace tolvik::py {

namespace nb = nanobind;

class Interrupt {
 public:
  // With the interpreter lock and an error pending: clears the error, and
  // keeps it (the first one wins) when it is not an ordinary Exception.
  // True when the operation must stop.
  bool absorb_pending();
  // absorb_pending for an error already caught.
  bool absorb(nb::python_error& e);
  // With the interpreter lock: runs the signal handlers (on the main thread);
  // a raised error is kept. True when the operation must stop.
  bool check_signals();
  bool raised() const { return raised_.load(std::memory_order_relaxed); }
  // With the interpreter lock: raises the kept error, if any.
  void rethrow_if_raised();

 private:
  std::atomic<bool> raised_{false};
  std::mutex m_;
  std::unique_ptr<nb::python_error> error_;
};

// Runs `work`, a long call holding the interpreter lock that polls
// `interrupt` (check_signals() as its cancel check, callbacks absorbed into
// it): what a signal handler or a callback raised reaches the caller
// unchanged, in place of the run's own error (its cancellation) or result.
template <class F>
decltype(auto) run_interruptible(Interrupt& interrupt, F&& work) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      work();
      interrupt.rethrow_if_raised();
    } else {
      auto result = work();
      interrupt.rethrow_if_raised();
      return result;
    }
  } catch (...) {
    interrupt.rethrow_if_raised();  // a no-op when that is what was thrown
    throw;
  }
}

// While alive, callbacks bound to the cancellation flag `key` report into
// `interrupt` (a node's callbacks know their run only by its flag).
class InterruptScope {
 public:
  InterruptScope(const void* key, std::shared_ptr<Interrupt> interrupt);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  const void* key_;
};
// The interrupt of the run of flag `key`, or null.
std::shared_ptr<Interrupt> interrupt_for(const void* key);

// A wait poll for a run without the interpreter lock: takes the lock, checks
// the signals into `interrupt` and answers whether the run must stop.
bool poll_interrupt(Interrupt& interrupt);

}  // namespace tolvik::py
