#pragma once
// What the board window needs from the shell that hosts it, without knowing the shell: closing
// the board goes through the bar's main button, which also saves the last page and puts the
// bar back. The bar implements it; until a host is set the board hides itself.

class IBoardHost {
public:
    virtual ~IBoardHost() = default;
    // The board's close button: the host closes the board as its main button would.
    virtual void CloseBoardFromBoard() = 0;
};
