#include "player/behaviour.h"

Behaviour behaviourExact() { return Behaviour{}; }

Behaviour behaviourFt2()
{
    Behaviour b{};
    return b;
}

Behaviour behaviourFor(int32_t set) { return set == BEHAVIOUR_FT2 ? behaviourFt2() : behaviourExact(); }
