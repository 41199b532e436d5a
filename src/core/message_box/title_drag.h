#pragma once
// When a press on a box's own title strip becomes the window system's move:
// only once the pointer has gone the drag distance with the button still
// held. A press handled late, after its release, then starts no move that
// would follow a pointer with no button down and take the next key.

#include <optional>

namespace message_box {

class TitleDrag {
public:
    // The left button went down at (x, y), in screen pixels.
    void press(int x, int y);
    // The pointer is at (x, y); `held`: the left button is still down.
    // True once per press, at the move that reaches `distance` (Manhattan,
    // as the toolkit's drag distance is measured): start the move then.
    bool move(int x, int y, bool held, int distance);
    void release();

private:
    struct Point {
        int x, y;
    };
    std::optional<Point> pressed_;
};

}  // namespace message_box
