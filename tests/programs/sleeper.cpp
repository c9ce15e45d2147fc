// Runs until it is killed: stands in for a program that would run for hours between restarts.
#include <unistd.h>

int main() {
    for (;;) pause();
}
