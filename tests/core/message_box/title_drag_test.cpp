/*
 * Feeds scripted presses, moves and releases to a TitleDrag and compares what its moves answer. A
 * press sets the starting point, a move answers true once when the pointer has gone far enough
 * with the button held, and a new press is needed before that can happen again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/message_box/title_drag.h"

using message_box::TitleDrag;

namespace {

struct Step {
    enum Kind { Press, Move, Release } kind;
    int x = 0, y = 0;
    bool held = true;
};

// Runs the steps with a drag distance of 10 and gives what each move answered.
std::vector<bool> run(const std::vector<Step>& steps) {
    TitleDrag drag;
    std::vector<bool> starts;
    for (const Step& s : steps) {
        switch (s.kind) {
            case Step::Press: drag.press(s.x, s.y); break;
            // Only moves add an answer, so the expected list has one value for each Move step.
            case Step::Move: starts.push_back(drag.move(s.x, s.y, s.held, 10)); break;
            case Step::Release: drag.release(); break;
        }
    }
    return starts;
}

}  // namespace

TEST(TitleDrag, TheMoveStartsOnlyOnceTheButtonHeldHasDraggedTheDistance) {
    using S = Step;
    // The distance is |dx| + |dy| and the bound is inclusive: from (100, 10), (104, 15) gives 9
    // and (95, 15) gives 10. A move with the button up forgets the press, so a later held move
    // starts nothing. The last case spans 4,000,000,000, more than a 32-bit int holds.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<bool> starts;
    } cases[] = {
        {"a press alone starts nothing", {{S::Press, 100, 10}}, {}},
        {"a click starts nothing", {{S::Press, 100, 10}, {S::Release}, {S::Move, 200, 10, false}}, {false}},
        {"short of the distance", {{S::Press, 100, 10}, {S::Move, 104, 15}}, {false}},
        {"the distance sideways, once",
         {{S::Press, 100, 10}, {S::Move, 105, 10}, {S::Move, 110, 10}, {S::Move, 150, 10}},
         {false, true, false}},
        {"the distance summed over both axes", {{S::Press, 100, 10}, {S::Move, 95, 15}}, {true}},
        {"backwards up", {{S::Press, 100, 30}, {S::Move, 100, 20}}, {true}},
        // The press came in after its release: the button is up when the pointer moves.
        {"a press handled late", {{S::Press, 100, 10}, {S::Move, 300, 200, false}, {S::Move, 310, 200}}, {false, false}},
        {"moves without a press", {{S::Move, 0, 0}, {S::Move, 500, 500}}, {false, false}},
        {"a second press starts again",
         {{S::Press, 100, 10}, {S::Move, 120, 10}, {S::Release}, {S::Press, 0, 0}, {S::Move, 3, 3}, {S::Move, 10, 0}},
         {true, false, true}},
        {"far coordinates do not overflow", {{S::Press, -2000000000, 0}, {S::Move, 2000000000, 0}}, {true}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.steps), c.starts) << c.name;
}
