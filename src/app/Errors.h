#pragma once

#include <stdexcept>
#include <string>

// The errors an event handler can raise. Each ends its handler where it is raised and is shown
// by the application's error box; the program goes on.

// A value narrowed into a smaller range did not fit.
class ERangeError : public std::runtime_error {
public:
    ERangeError() : std::runtime_error("Range check error") {}
};

// A product overflowed 32 signed bits.
class EIntOverflow : public std::runtime_error {
public:
    EIntOverflow() : std::runtime_error("Integer overflow") {}
};

// A value could not be written to the settings file.
class EIniFileException : public std::runtime_error {
public:
    explicit EIniFileException(const std::string& path)
        : std::runtime_error("Unable to write to " + path) {}
};

// The system refused a timer.
class EOutOfResources : public std::runtime_error {
public:
    EOutOfResources() : std::runtime_error("Not enough timers available") {}
};
