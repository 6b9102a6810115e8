// Placeholder until the rolling standard deviation lands.
#include "indicators/std_dev.hpp"
