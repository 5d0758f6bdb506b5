#pragma once
// main() of a test that drives the program's windows: the application object
// as the program makes it, then the test class.
#include "platform/app/Application.h"

#include <QTest>

#define FERROLAN_GUI_TEST_MAIN(TestClass)                                                                    \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        platform::TApplication app(argc, argv);                                                              \
        app.Initialize();                                                                                    \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
