#pragma once
// The fixed page of board-shot: ink of every kind the board draws (soft and hard pen in several
// widths and colours, taps of both pens, a block erasure and a lasso over ink), laid out for a
// window of 960 x 540 at 100 % and scaled with the display, as a teacher at that scale would draw it.
#include "board/model/BoardPage.h"

#include <QImage>
#include <QSize>

// The board window of one panel at scalePercent (the display's size at 100 % is 960 x 540).
QSize ShotWindowSize(int scalePercent);
// Adds the fixed ink to page, for a display at scalePercent.
void AddShotInk(TPage& page, int scalePercent);
// A made-up desktop snapshot (4:3, so the fitted picture leaves black bands) for the image page.
QImage ShotSnapshot(int scalePercent);
