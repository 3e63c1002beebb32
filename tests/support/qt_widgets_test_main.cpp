// Runs GoogleTest inside a QApplication, for widget tests on the offscreen
// platform. The tests' environment sets QT_QPA_PLATFORM=offscreen; the test
// discovery run (--gtest_list_tests) has no such environment and no display, so
// offscreen is also the default here.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
