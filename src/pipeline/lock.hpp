#pragma once
// A mutex around a value that is marked poisoned when a guard is released
// while an exception unwinds through it: the guarded value may then be
// half-changed, so later users are told instead of trusting it.
#include <exception>
#include <mutex>
#include <utility>

#include "lib/panic.hpp"

namespace tolvik::pipeline {

template <class T>
class PoisonLock {
 public:
  template <class... Args>
  explicit PoisonLock(Args&&... args) : value_(std::forward<Args>(args)...) {}

  class Guard {
   public:
    explicit Guard(PoisonLock& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    Guard(Guard&& o) noexcept : owner_(o.owner_), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {
      o.owner_ = nullptr;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    bool poisoned() const { return owner_->poisoned_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // The guard; the caller checks poisoned().
  Guard lock() { return Guard(*this); }
  // The guard of a lock that must not be poisoned: a poisoned one is a broken
  // internal precondition and aborts the operation.
  Guard lock_or_panic() {
    Guard g(*this);
    if (g.poisoned()) throw lib::Panic("called `Result::unwrap()` on an `Err` value");
    return g;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace tolvik::pipeline
