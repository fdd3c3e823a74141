// Writing a whole block to a file descriptor.
#pragma once
#include <cstddef>

namespace qln::lowlevel {

// Writes all `size` bytes, again after an interrupted or partial write;
// false on a failure (errno tells why).
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace qln::lowlevel
