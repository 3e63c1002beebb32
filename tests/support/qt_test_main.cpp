// Runs GoogleTest inside a QCoreApplication, so tests can drive coroutines and
// sockets on a real event loop (QCoro::waitFor spins it).
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
