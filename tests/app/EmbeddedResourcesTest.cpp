/*
 * Checks that the embedded resource meters_json is found, with a positive size.
 */
#include <gtest/gtest.h>
#include "app/EmbeddedResources.h"
#include "BinaryData.h"

TEST (EmbeddedResources, Smoke)
{
    // Starting at -1, a size the lookup never sets fails below.
    int size = -1;
    EXPECT_NE (lookupEmbeddedResource ("meters_json", size), nullptr);
    EXPECT_GT (size, 0);
}
