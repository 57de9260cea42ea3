#include <QGuiApplication>
#include <gtest/gtest.h>

// GoogleTest with a Qt application, so coroutines, queued calls and QML have an event loop.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
