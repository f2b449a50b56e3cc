#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>

#include "gui/GuiApplication.h"

// The widget tests need no display: they pick the offscreen platform themselves.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    SetApplicationIdentity();
    return RUN_ALL_TESTS();
}
