// The demo frame counter ("Demo Frame Counter"): each frame it counts, writes
// the count into the value channel of its "Frame" link, sets the vector
// channel of its "Colour" link to the demo colour of that frame, the text
// channel of its "Caption" link to the caption of that frame, runs the
// channels of its "Values" list and turns the value vectors of its "Turns"
// list (DemoTurnOfFrame: the rotation of a motion channel). It reports its first frame and, when it is deleted,
// the number of frames it ran, through the engine's info messages.
//
// The user's part: the vector of its "Scene Turn" link (the rotation of the
// motion that carries the whole scene) gets the user's turn, which grows each
// frame by the values of its "Yaw" and "Pitch" lists (radians; the arrow keys'
// user input channels) and, while the value of "Drag" is not 0 (the left
// mouse button), by kDemoDragTurn radians per pixel of the "Drag X" value (the
// mouse's movement) about y. The materials of its "Highlights" list take the
// emissive level kDemoHighlightLevel while the value of the "Picks" entry of
// the same place is not 0 (a picking channel: the cursor lies over the
// object), and none otherwise.
#pragma once

#include <cmath>
#include <string>

#include "Nvk_Channel.h"

// {FAD7A08D-59D4-425F-BB2C-F08CC58B0771}
inline constexpr GUID kDemoChannelType = {0xFAD7A08D, 0x59D4, 0x425F,
                                          {0xBB, 0x2C, 0xF0, 0x8C, 0xC5, 0x8B, 0x07, 0x71}};

// Links of the demo channel.
enum : int {
  kDemoFrameLink = 0,
  kDemoValuesLink = 1,
  kDemoColourLink = 2,
  kDemoCaptionLink = 3,
  kDemoTurnsLink = 4,
  kDemoSceneTurnLink = 5,
  kDemoYawLink = 6,
  kDemoPitchLink = 7,
  kDemoDragLink = 8,
  kDemoDragXLink = 9,
  kDemoPicksLink = 10,
  kDemoHighlightsLink = 11,
  kDemoLinkCount
};

// The user's turn: radians per pixel of a drag, per frame of a held arrow key.
inline constexpr float kDemoDragTurn = 0.01f;
inline constexpr float kDemoKeyTurn = 0.04f;
// The emissive level of a highlighted object's material.
inline constexpr float kDemoHighlightLevel = 0.6f;
// The material value the highlight sets: the emissive level.
inline constexpr int kDemoEmissiveValue = 10;

// The demo colour of a frame (red, green, blue from 0 to 1): a slow cycle
// through the hues, one turn in about 126 frames.
struct DemoColour {
  float red, green, blue;
};
inline DemoColour DemoColourOfFrame(long long frame) {
  const double t = static_cast<double>(frame % 100000) * 0.05;
  return {static_cast<float>(0.5 + 0.5 * std::sin(t)), static_cast<float>(0.5 + 0.5 * std::sin(t + 2.0943951)),
          static_cast<float>(0.5 + 0.5 * std::sin(t + 4.1887902))};
}

// The caption of a frame: "Frame " and the count. The demo project draws it
// in opaque black, 20 points high, from (8, 8) on.
inline std::string DemoCaptionOfFrame(long long frame) { return "Frame " + std::to_string(frame); }
inline constexpr int kDemoCaptionPoints = 20;
inline constexpr int kDemoCaptionX = 8, kDemoCaptionY = 8;

// The turn of entry i of "Turns" at a frame (radians about y, x and z): entry
// i spins at i + 1 times the speed of entry 0.
struct DemoTurn {
  float yaw, pitch, roll;
};
inline DemoTurn DemoTurnOfFrame(long long frame, int i) {
  const double t = static_cast<double>(frame % 100000);
  return {static_cast<float>(t * 0.02 * (i + 1)), static_cast<float>(t * 0.013), 0.0f};
}

// The texts it reports (the count follows after a blank).
inline constexpr char kDemoFirstFrameText[] = "Demo Frame Counter: first frame, values linked:";
inline constexpr char kDemoFramesRunText[] = "Demo Frame Counter: frames run:";
