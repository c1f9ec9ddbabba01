/*
 * Checks that the reported Qt version string begins with "6.".
 */
#include "ui/ui_version.h"

#include <gtest/gtest.h>

TEST(UiVersion, NamesTheRunningQt)
{
    EXPECT_EQ(quillex::ui::qtVersion().rfind("6.", 0), 0u);
}
