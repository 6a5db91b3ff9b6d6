// The filter demo: a picture on four quads through the blur, edge detect,
// sharpen and radial-blur effects, and below them a furry and a toon-shaded
// sphere that turn while the frames run. Shared by the maker and its picture
// test.
#pragma once

#include <filesystem>

class EngineInterface;
class Nvk_Channel;
class Nvk_ChannelGroup;

namespace zlvdemo {

inline constexpr const char* kFiltersGroupFile = "DemoFilters.cgr";
inline constexpr const char* kFiltersProjectFile = "DemoFilters.zlv";
// Its textures, beside the group file.
inline constexpr const char* kFilterPictureFile = "FilterPicture.png";
inline constexpr const char* kFurFile = "Fur.png";
inline constexpr const char* kToonRampFile = "ToonRamp.png";
inline constexpr const char* kToonEdgeFile = "ToonEdge.png";

// The clear colour of its frames (0 to 1).
inline constexpr float kFiltersBackground[3] = {0.12f, 0.14f, 0.2f};

// Where the objects stand (world units, the camera 8 units in front of the
// plane z = 0): the quads' centres on the upper row, the spheres' below.
inline constexpr float kFilterQuadX[4] = {-3.3f, -1.1f, 1.1f, 3.3f};
inline constexpr float kFilterQuadY = 1.15f;
inline constexpr float kFilterQuadHalf = 0.95f;
inline constexpr float kFilterSphereX[2] = {-1.6f, 1.6f};
inline constexpr float kFilterSphereY = -1.35f;
inline constexpr float kFilterSphereRadius = 0.9f;

// Writes the textures into the demo folder.
void WriteFilterImages(const std::filesystem::path& demo);

// Builds the group; the engine makes each channel from its module. Returns
// the start channel. Throws std::runtime_error when a channel cannot be made or linked.
Nvk_Channel* BuildFilterGroup(EngineInterface* engine, Nvk_ChannelGroup* group);

}  // namespace zlvdemo
