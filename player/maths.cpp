#include "player/maths.h"
double sineHelper(double) { return 0; }
double powHelper(double, double) { return 0; }
