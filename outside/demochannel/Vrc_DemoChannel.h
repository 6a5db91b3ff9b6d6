// The demo frame counter ("Demo Frame Counter"): each frame it counts, writes
// the count into the value channel of its "Frame" link and runs the channels
// of its "Values" list. It reports its first frame and, when it is deleted,
// the number of frames it ran, through the engine's info messages.
#pragma once

#include "Nvk_Channel.h"

// {FAD7A08D-59D4-425F-BB2C-F08CC58B0771}
inline constexpr GUID kDemoChannelType = {0xFAD7A08D, 0x59D4, 0x425F,
                                          {0xBB, 0x2C, 0xF0, 0x8C, 0xC5, 0x8B, 0x07, 0x71}};

// Links of the demo channel.
enum : int { kDemoFrameLink = 0, kDemoValuesLink = 1 };

// The texts it reports (the count follows after a blank).
inline constexpr char kDemoFirstFrameText[] = "Demo Frame Counter: first frame, values linked:";
inline constexpr char kDemoFramesRunText[] = "Demo Frame Counter: frames run:";
