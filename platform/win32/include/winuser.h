// Windows, the message queue and loop, and process start of the port's
// Windows layer (SDL2 window with a display, headless window without one).
#pragma once
