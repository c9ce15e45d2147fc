#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <sys/types.h>

namespace tarnwick::platform {

// Writes every byte of `data` to `fd`: at `offset` when one is given (the descriptor's own
// position is then left alone), else where the descriptor stands. An interrupted call is made
// again and a short write is continued. Returns how many bytes were written; when that is fewer
// than `data` holds, errno tells why (ENOSPC when a write took nothing without an error).
std::size_t writeAll(int fd, std::string_view data, std::optional<off_t> offset = std::nullopt);

}  // namespace tarnwick::platform
