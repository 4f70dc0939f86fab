#pragma once
// What the board window needs from the shell that hosts it, without knowing the shell: closing
// the board goes through the bar's main button, which also saves the last page and puts the
// bar back; the save button asks whether the Room program is running to offer it the pages.
// The bar implements it; until a host is set the board hides itself and saves locally.

class IBoardHost {
public:
    virtual ~IBoardHost() = default;
    // The board's close button: the host closes the board as its main button would.
    virtual void CloseBoardFromBoard() = 0;
    // Whether the Room program counts as running (the bar's polling decides).
    virtual bool RoomAlive() const = 0;
};
