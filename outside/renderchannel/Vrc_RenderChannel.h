// The render channel stand-in ("Render"): draws a camera with its objects and
// lights, as a child of the frame channel between the frame's begin and end.
// Once per frame: the camera (fog, projection, view, frustum), each light of
// "Lights" (the first call of a frame switches a light on), the opaque pass
// of every object of "Objects", then their transparent pass, then each light
// again (switched off).
#pragma once

#include "Nvk_Channel.h"

// {6D2E8A41-3F7C-4B95-A1D8-52C3E9F07B16}
inline constexpr GUID kRenderChannelType = {0x6D2E8A41, 0x3F7C, 0x4B95,
                                            {0xA1, 0xD8, 0x52, 0xC3, 0xE9, 0xF0, 0x7B, 0x16}};
// {65819524-2718-B564-DE41-FF67D3C3A65E}: the camera channel.
inline constexpr GUID kRenderCameraType = {0x65819524, 0x2718, 0xB564,
                                           {0xDE, 0x41, 0xFF, 0x67, 0xD3, 0xC3, 0xA6, 0x5E}};
// {44059029-33CA-6C23-357E-B7731FB3CD80}: the light channel.
inline constexpr GUID kRenderLightType = {0x44059029, 0x33CA, 0x6C23,
                                          {0x35, 0x7E, 0xB7, 0x73, 0x1F, 0xB3, 0xCD, 0x80}};

// Links of the render channel.
enum : int { kRenderCameraLink = 0, kRenderLightsLink = 1, kRenderObjectsLink = 2 };
