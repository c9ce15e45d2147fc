#pragma once

#include <QTest>

#include "app/Application.h"

// Like QTEST_MAIN, with the program's own application object, so errors that escape a handler
// reach the same error box as in the program.
#define TARNWICK_TEST_MAIN(TestClass)            \
    int main(int argc, char** argv) {            \
        tarnwick::Application app(argc, argv);   \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestClass test;                          \
        return QTest::qExec(&test, argc, argv);  \
    }
