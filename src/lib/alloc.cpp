#include "lib/alloc.hpp"

#include <dlfcn.h>
#include <mimalloc.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include <unistd.h>

#include "lib/error.hpp"

namespace tolvik::lib {

namespace {

// mimalloc 2.0 names option 15 `reset_delay`; later releases call it
// `purge_delay`. The number is what matters.
constexpr mi_option_t kPurgeDelay = static_cast<mi_option_t>(15);

// mimalloc is opened in a lookup scope of its own: its library also exports
// replacement operators new and delete, and a shared C++ runtime loaded with
// the module (the worker pool's) must not bind to those.
struct Mimalloc {
  decltype(&mi_malloc_aligned) malloc_aligned;
  decltype(&mi_zalloc_aligned) zalloc_aligned;
  decltype(&mi_realloc_aligned) realloc_aligned;
  decltype(&mi_free) free;
  decltype(&mi_option_set) option_set;
  decltype(&mi_option_get) option_get;
};

// Where mimalloc cannot be opened (a source build on an image without the
// package) the module runs on the C library's allocator rather than abort its
// host: speed differs, results do not. The choice is made once, before the
// first allocation, so every pointer is freed by the allocator that gave it.
constexpr std::size_t kMallocAlign = alignof(std::max_align_t);

void* system_malloc_aligned(std::size_t size, std::size_t align) noexcept {
  if (align <= kMallocAlign) return std::malloc(size);
  void* p = nullptr;
  return posix_memalign(&p, align, size) == 0 ? p : nullptr;
}

void* system_zalloc_aligned(std::size_t size, std::size_t align) noexcept {
  if (align <= kMallocAlign) return std::calloc(1, size);
  void* p = system_malloc_aligned(size, align);
  if (p) std::memset(p, 0, size);
  return p;
}

void* system_realloc_aligned(void* ptr, std::size_t size, std::size_t align) noexcept {
  if (align <= kMallocAlign) return std::realloc(ptr, size);
  void* p = system_malloc_aligned(size, align);
  if (p && ptr) {
    std::memcpy(p, ptr, std::min(size, malloc_usable_size(ptr)));
    std::free(ptr);
  }
  return p;
}

void system_free(void* ptr) noexcept { std::free(ptr); }
void system_option_set(mi_option_t, long) noexcept {}
long system_option_get(mi_option_t) noexcept { return 0; }

constexpr Mimalloc kSystem = {system_malloc_aligned, system_zalloc_aligned, system_realloc_aligned,
                              system_free,           system_option_set,     system_option_get};

template <class F>
bool symbol(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

// A wheel carries its own copy in tolvik.libs beside the module; a build
// tree or a system install uses the system library. Runs inside the first
// operator new, so it allocates nothing through it (fixed buffers only).
void* open_vendored() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&open_vendored), &info) || !info.dli_fname) return nullptr;
  const char* slash = std::strrchr(info.dli_fname, '/');
  if (!slash) return nullptr;
  char path[4096];
  const int n = std::snprintf(path, sizeof path, "%.*s/tolvik.libs/%s", static_cast<int>(slash - info.dli_fname),
                              info.dli_fname, TOLVIK_MIMALLOC_SONAME);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

Mimalloc load_mimalloc() {
  void* lib = open_vendored();
  if (!lib) lib = dlopen(TOLVIK_MIMALLOC_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return kSystem;
  Mimalloc m{};
  if (symbol(lib, "mi_malloc_aligned", m.malloc_aligned) && symbol(lib, "mi_zalloc_aligned", m.zalloc_aligned) &&
      symbol(lib, "mi_realloc_aligned", m.realloc_aligned) && symbol(lib, "mi_free", m.free) &&
      symbol(lib, "mi_option_set", m.option_set) && symbol(lib, "mi_option_get", m.option_get))
    return m;
  return kSystem;
}

const Mimalloc& mi() {
  static const Mimalloc m = load_mimalloc();
  return m;
}

std::atomic<bool> g_configured{false};
std::once_flag g_once;

void configure_mimalloc() {
  mi().option_set(kPurgeDelay, 0);
  g_configured.store(true, std::memory_order_release);
}

inline void ensure_configured() {
  if (!g_configured.load(std::memory_order_acquire)) std::call_once(g_once, configure_mimalloc);
}

}  // namespace

void* alloc(std::size_t size, std::size_t align) {
  ensure_configured();
  return mi().malloc_aligned(size, align);
}

void* alloc_zeroed(std::size_t size, std::size_t align) {
  ensure_configured();
  return mi().zalloc_aligned(size, align);
}

void* realloc(void* ptr, std::size_t size, std::size_t align) {
  ensure_configured();
  return mi().realloc_aligned(ptr, size, align);
}

void free(void* ptr) noexcept { mi().free(ptr); }

namespace detail {
thread_local std::size_t g_failed_bytes = 0;
}  // namespace detail

std::size_t failed_allocation_bytes() noexcept { return detail::g_failed_bytes; }

void out_of_memory(const std::string& what) {
  const std::size_t bytes = failed_allocation_bytes();
  detail::g_failed_bytes = 0;
  std::string msg = "out of memory building " + what;
  if (bytes) msg += ": an allocation of " + std::to_string(bytes) + " bytes failed";
  throw OutOfMemory(std::move(msg));
}

double physical_memory_bytes() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 0.0;
}

void check_allocation(const std::string& what, double bytes) {
  const double ram = physical_memory_bytes();
  if (ram > 0.0 && !(bytes <= ram)) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " needs %.0f bytes, more than the %.0f bytes of memory of this machine", bytes, ram);
    throw ValueError(what + buf);
  }
}

bool allocator_configured() noexcept { return g_configured.load(std::memory_order_acquire); }
long allocator_purge_delay() noexcept { return mi().option_get(kPurgeDelay); }

}  // namespace tolvik::lib

// The module's global operator new and delete. The extension links its own
// copy of the C++ runtime with local symbols (see CMakeLists.txt), so these
// replace allocation inside the module only. A sanitizer build keeps the
// runtime's own, which the sanitizer intercepts.
#ifndef TOLVIK_SANITIZE
namespace {

void* new_impl(std::size_t size, std::size_t align) {
  if (size == 0) size = 1;
  void* p = tolvik::lib::alloc(size, align);
  if (!p) {
    tolvik::lib::detail::g_failed_bytes = size;
    throw std::bad_alloc();
  }
  return p;
}

constexpr std::size_t kDefaultAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

}  // namespace

void* operator new(std::size_t n) { return new_impl(n, kDefaultAlign); }
void* operator new[](std::size_t n) { return new_impl(n, kDefaultAlign); }
void* operator new(std::size_t n, std::align_val_t a) { return new_impl(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return new_impl(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return tolvik::lib::alloc(n ? n : 1, kDefaultAlign);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return tolvik::lib::alloc(n ? n : 1, kDefaultAlign);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return tolvik::lib::alloc(n ? n : 1, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return tolvik::lib::alloc(n ? n : 1, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { tolvik::lib::free(p); }
void operator delete[](void* p) noexcept { tolvik::lib::free(p); }
void operator delete(void* p, std::size_t) noexcept { tolvik::lib::free(p); }
void operator delete[](void* p, std::size_t) noexcept { tolvik::lib::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { tolvik::lib::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { tolvik::lib::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { tolvik::lib::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { tolvik::lib::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { tolvik::lib::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { tolvik::lib::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { tolvik::lib::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { tolvik::lib::free(p); }
#endif  // TOLVIK_SANITIZE
