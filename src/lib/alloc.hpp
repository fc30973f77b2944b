#pragma once
#include <cstddef>
#include <new>
#include <string>

namespace tolvik::lib {

// Heap entry points of the module's own code. The first call configures
// mimalloc once (purge delay 0), thread-safely; later calls pay one load.
void* alloc(std::size_t size, std::size_t align);
void* alloc_zeroed(std::size_t size, std::size_t align);
void* realloc(void* ptr, std::size_t size, std::size_t align);
void free(void* ptr) noexcept;

// An allocation that failed, told by what was being built and its size.
// Raised as MemoryError by the binding layer.
class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(std::string msg) : msg_(std::move(msg)) {}
  const char* what() const noexcept override { return msg_.c_str(); }

 private:
  std::string msg_;
};

// The size of the last allocation of this thread that the module's operator
// new could not give (0 when none is known, as in a sanitizer build).
std::size_t failed_allocation_bytes() noexcept;
// Throws OutOfMemory "out of memory building {what}: an allocation of N bytes
// failed" (without the size when it is not known); for a catch of
// std::bad_alloc around a builder.
[[noreturn]] void out_of_memory(const std::string& what);
// The machine's physical memory in bytes (0 when unknown).
double physical_memory_bytes() noexcept;
// Refuses, with lib::ValueError "{what} needs N bytes, more than the M bytes
// of memory of this machine", a buffer larger than the machine's memory, before
// it is allocated: such a request is granted lazily and ends with the kernel
// killing the process when it is filled.
void check_allocation(const std::string& what, double bytes);

// True once the allocator has been configured; for tests.
bool allocator_configured() noexcept;
// mimalloc's purge-delay option as it stands now; for tests.
long allocator_purge_delay() noexcept;

}  // namespace tolvik::lib
