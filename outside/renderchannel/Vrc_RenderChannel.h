// The render channel stand-in ("Render"): draws a camera with its objects and
// lights, as a child of the frame channel between the frame's begin and end.
// Once per frame: the camera (fog, projection, view, frustum), each light of
// "Lights" (the first call of a frame switches a light on), the opaque pass
// of every object of "Objects", then their transparent pass, then each light
// again (switched off).
#pragma once

#include "CameraChannelType.h"
#include "LightChannelType.h"
#include "Nvk_Channel.h"

// {6D2E8A41-3F7C-4B95-A1D8-52C3E9F07B16}
inline constexpr GUID kRenderChannelType = {0x6D2E8A41, 0x3F7C, 0x4B95,
                                            {0xA1, 0xD8, 0x52, 0xC3, 0xE9, 0xF0, 0x7B, 0x16}};

// Links of the render channel.
enum : int { kRenderCameraLink = 0, kRenderLightsLink = 1, kRenderObjectsLink = 2 };
