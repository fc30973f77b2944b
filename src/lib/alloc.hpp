#pragma once
#include <cstddef>

namespace tolvik::lib {

// Heap entry points of the module's own code. The first call configures
// mimalloc once (purge delay 0), thread-safely; later calls pay one load.
void* alloc(std::size_t size, std::size_t align);
void* alloc_zeroed(std::size_t size, std::size_t align);
void* realloc(void* ptr, std::size_t size, std::size_t align);
void free(void* ptr) noexcept;

// True once the allocator has been configured; for tests.
bool allocator_configured() noexcept;
// mimalloc's purge-delay option as it stands now; for tests.
long allocator_purge_delay() noexcept;

}  // namespace tolvik::lib
