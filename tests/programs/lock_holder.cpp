// Holds a lock on a file as another program might, until it is killed:
//   lock_holder PATH write   the whole file write-locked through a descriptor open for writing
//   lock_holder PATH read    read-locked through a descriptor open for reading only
// Both are locks of an open file description, which conflict with the program's own. Prints
// "held" once it holds the lock; exits 1 with the system's reason when it cannot open or lock.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const bool write = std::strcmp(argv[2], "write") == 0;
    const int fd = ::open(argv[1], (write ? O_WRONLY | O_CREAT : O_RDONLY) | O_CLOEXEC, 0600);
    struct flock lock {};
    lock.l_type = write ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        std::printf("%s\n", std::strerror(errno));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
