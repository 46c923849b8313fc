#pragma once
// Turning a picture upright by a stored orientation, numbered as EXIF and TIFF number them:
// 1 as stored, 2 mirrored left to right, 3 turned half round, 4 mirrored top to bottom,
// 5 mirrored about the main diagonal, 6 turned a quarter clockwise, 7 mirrored about the other
// diagonal, 8 turned a quarter anticlockwise.

class CDib;

// Whether an orientation swaps width and height (5 to 8).
bool OrientationTurns(int orientation);
// Makes upright the picture that src holds with orientation 2 to 8, of any depth, keeping its
// colour table; false for any other orientation or when it cannot be made.
bool OrientDib(CDib& upright, const CDib& src, int orientation);
