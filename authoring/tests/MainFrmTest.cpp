#include "MainFrm.h"

#include <QAction>
#include <QMenuBar>

#include <gtest/gtest.h>

TEST(MainFrm, ShowsAMenuBarWhoseItemsAreFoundByName)
{
    MainFrm window;
    window.show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.objectName(), "MainFrm");
    EXPECT_FALSE(window.menuBar()->actions().isEmpty());

    QAction* exit = window.menuByName("MENUFILEEXIT");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(window.menuByName("menuNoSuchItem"), nullptr);

    exit->trigger();
    EXPECT_FALSE(window.isVisible());
}
