#include "platform/linux/WriteAll.h"

#include <cerrno>

#include <unistd.h>

namespace tarnwick::platform {

std::size_t writeAll(int fd, std::string_view data, std::optional<off_t> offset) {
    std::size_t done = 0;
    while (done < data.size()) {
        const char* from = data.data() + done;
        const std::size_t left = data.size() - done;
        const ssize_t written = offset
                                    ? ::pwrite(fd, from, left, *offset + static_cast<off_t>(done))
                                    : ::write(fd, from, left);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // Nothing taken and no error: the disk is full, or the next call would say the same.
        if (written == 0) errno = ENOSPC;
        return done;
    }
    return done;
}

}  // namespace tarnwick::platform
