#pragma once
// A test environment that prepares the board's shared drawing resources (stamps, pens,
// toolbar faces, grid tiles) at 100 % once for a test program and frees them at its end.
// Header only: the board tests link the board's render library already.
#include "board/render/BoardResources.h"

#include <gtest/gtest.h>

class TBoardResourcesEnvironment : public testing::Environment {
public:
    void SetUp() override {
        InitBoardResourcesAt(100);
        LoadGridTiles();
    }
    void TearDown() override { FreeBoardResources(); }
};
