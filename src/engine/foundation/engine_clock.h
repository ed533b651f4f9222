#pragma once
// The engine clock: real time in milliseconds from a monotonic counter, and
// a virtual time that can be stopped, set and run faster or slower. Virtual
// time advances only through tick().
#include <cstdint>

namespace vxe {
namespace EngineClock {

void initClock();
uint32_t getRealTime();
uint32_t tick();
uint32_t getTime();
void setTime(uint32_t time);
void stop();
void start();
bool isStopped();
float getSpeed();
void setSpeed(float speed);

// Replaces the counter behind getRealTime (null restores the system's).
using RealTimeSource = uint32_t (*)();
void setRealTimeSource(RealTimeSource source);

} // namespace EngineClock
} // namespace vxe
