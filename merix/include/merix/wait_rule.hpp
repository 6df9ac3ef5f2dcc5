// wait_rule: the patience of a wait that counts its rounds: the host API's dll_wait_bk and the
// desk's WaitForCommand show the same progress and give up after the same count.
//
// A rule the library (its host API, its export) and the host layer share, so it lives here, inline:
// libmerix compiles it hidden, host/wait_rule.h hands it on.
// Threads: plain values; a PseudoProgress belongs to the waiting thread.
#ifndef MERIX_WAIT_RULE_HPP
#define MERIX_WAIT_RULE_HPP

#include <merix/bk.h>

namespace mx {

// A wait gives up once its rounds' points pass this sum: about 30 s of 100 ms rounds that show
// progress, about 15 s of rounds that show none.
inline constexpr int kPatience = 300;

// A round that shows no progress costs double, so a silent command times out twice as fast.
inline constexpr int patience_points(int percent) { return percent == 0 ? 2 : 1; }

// The percentage a round shows: the engine's own for identify and measure, which report one; for
// the other commands a pseudo progress that reaches 100 after steps rounds (at once without steps).
class PseudoProgress {
public:
    explicit PseudoProgress(int steps) : steps_(steps) {}
    int next(int command, int engine_percent)
    {
        if (command == BK_IDENTIFY || command == BK_MEASURE) return engine_percent;
        if (steps_ <= 0) return 100;
        const int shown = step_ * 100 / steps_;
        if (step_ < steps_) ++step_;
        return shown;
    }

private:
    int steps_;
    int step_ = 0;
};

}  // namespace mx

#endif
