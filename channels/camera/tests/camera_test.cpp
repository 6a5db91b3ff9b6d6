// The camera channel over the device channel and the Direct3D layer: the fog
// states for each case (fog on and off, mode, the singleton and the group
// index), colour truncation, the projection child, the view and the record.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "SceneTestEngine.h"
#include "Vrc_DX8_CameraChannel.h"
#include "Vrc_ProjectionChannel.h"

using namespace scene_test;
using device_test::Bytes;
using device_test::Calls;
using device_test::Chunk;
using device_test::Floats;
using device_test::Join;
using Camera = Vrc_DX8_CameraChannel;

namespace {

// Runs the camera inside a SceneEngine with a device channel and checks what reached the Direct3D
// device: render states, transforms, projection settings, frustum visibility and the saved bytes.
// kUntouched is seeded into both the device and the device channel's cache. A state the camera
// never wrote can then be told apart from one it wrote, including a write of the value the cache
// already held. Records are assembled byte by byte with the device_test helpers and compared
// exactly after saving.
constexpr DWORD kUntouched = 0x5A5A5A5A;

// Same bit copy as the camera's, so expected fog floats compare as the DWORDs the device holds.
DWORD Bits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Tests that need a fresh group index or singleton build their own SceneEngine. The rest share
// this one.
class CameraTest : public ::testing::Test {
 protected:
  SceneEngine engine;
  Camera* NewCamera() { return engine.MakeAs<Camera>(kCameraModule); }
  IDirect3DDevice8* D3D() { return engine.Device()->GetDirect3dDevice(); }
  // Reads straight from the device, so it shows what was actually sent, not the device channel's
  // cache.
  DWORD State(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    D3D()->GetRenderState(state, &value);
    return value;
  }
  D3DXMATRIX Transform(D3DTRANSFORMSTATETYPE type) {
    D3DXMATRIX m;
    D3D()->GetTransform(type, &m);
    return m;
  }
  // Marks states straight on the device, past the device channel's cache.
  void Mark(D3DRENDERSTATETYPE state, DWORD value) { D3D()->SetRenderState(state, value); }
};

}  // namespace

// Each row gives the link values, the singleton value, the group index and the expected device
// states. The fog values and SetTransform are expected only when fog is on and the camera is
// active.
TEST_F(CameraTest, TheFogStatesAreWrittenForEachCase) {
  struct Case {
    const char* name;
    float fogOn, mode;
    float singleton;
    int groupIndex;
    DWORD enable, tableMode;  // tableMode kUntouched: left as it was
    bool fogValues, projectionAndView;
  };
  // A singleton of 1 or more with an indexed group deactivates the camera. FOGENABLE is then
  // written as 0 and nothing else changes. A mode of 1.9 truncates to 1, giving EXP. Modes 5 and
  // -1 leave the table mode at kUntouched.
  const Case cases[] = {
      {"fog off", 0, 0, 0, -1, 0, kUntouched, false, true},
      {"fog value below 1 is off", 0.99f, 0, 0, -1, 0, kUntouched, false, true},
      {"linear", 1, 0, 0, -1, 1, D3DFOG_LINEAR, true, true},
      {"exponential", 2, 1, 0, -1, 1, D3DFOG_EXP, true, true},
      {"squared exponential", 1, 2, 0, -1, 1, D3DFOG_EXP2, true, true},
      {"a mode is truncated", 1, 1.9f, 0, -1, 1, D3DFOG_EXP, true, true},
      {"an unknown mode keeps the table mode", 1, 5, 0, -1, 1, kUntouched, true, true},
      {"a negative mode keeps the table mode", 1, -1, 0, -1, 1, kUntouched, true, true},
      {"singleton on, indexed group: off", 1, 0, 1, 3, 0, kUntouched, false, false},
      {"singleton above 1, indexed group: off", 1, 0, 2, 0, 0, kUntouched, false, false},
      {"singleton on, group without an index", 1, 0, 1, -1, 1, D3DFOG_LINEAR, true, true},
      {"singleton below 1, indexed group", 1, 0, 0.5f, 3, 1, D3DFOG_LINEAR, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine per row, since the group index and singleton value have to differ between rows.
    SceneEngine local;
    local.group->SetGroupIndex(c.groupIndex);
    auto* camera = local.MakeAs<Camera>(kCameraModule);
    // Set after construction: the camera keeps the singleton's pointer and reads its float on
    // every frame.
    local.Named(Camera::kSingletonName)->SetFloat(c.singleton);
    camera->SetChild(local.Value(c.fogOn), 0, Camera::kFogOnLink);
    camera->SetChild(local.Value(c.mode), 0, Camera::kFogModeLink);
    camera->SetFogStart(5);
    camera->SetFogEnd(50);
    camera->SetFogDensity(0.5f);
    // Red 0.5 becomes 127, which is where the expected 0x007F0000 fog colour comes from.
    camera->SetChild(local.Value(0.5f), 0, Camera::kFogRedLink);
    // A camera matrix is linked so that an active camera is sure to call SetTransform for the
    // view.
    camera->SetChild(local.Matrix(Translation(0, 0, -5)), 0, Camera::kMatrixLink);
    IDirect3DDevice8* d3d = local.Device()->GetDirect3dDevice();
    for (D3DRENDERSTATETYPE state :
         {D3DRS_FOGENABLE, D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_FOGCOLOR}) {
      d3d->SetRenderState(state, kUntouched);
      // If only the device were seeded, the cache could hold the value the camera writes and
      // swallow the write, and the device would still show kUntouched.
      local.Device()->SetRenderState(state, kUntouched);  // the cache agrees with the device
    }
    // Clears the log so the SetTransform check below sees only this frame's calls.
    ZelvoD3D8ClearLog(d3d);
    camera->CallChannel();
    auto state = [&](D3DRENDERSTATETYPE s) {
      DWORD value = 0;
      d3d->GetRenderState(s, &value);
      return value;
    };
    EXPECT_EQ(state(D3DRS_FOGENABLE), c.enable);
    EXPECT_EQ(state(D3DRS_FOGTABLEMODE), c.tableMode);
    EXPECT_EQ(state(D3DRS_FOGSTART), c.fogValues ? Bits(5) : kUntouched);
    EXPECT_EQ(state(D3DRS_FOGEND), c.fogValues ? Bits(50) : kUntouched);
    EXPECT_EQ(state(D3DRS_FOGDENSITY), c.fogValues ? Bits(0.5f) : kUntouched);
    EXPECT_EQ(state(D3DRS_FOGCOLOR), c.fogValues ? 0x007F0000u : kUntouched);
    EXPECT_EQ(Calls(d3d, "SetTransform").empty(), !c.projectionAndView);
  }
}

// The box at z 9..11 is in front with the default projection and an identity view. A view moved by
// -20, written straight to the device, puts it behind the eye. The inactive camera must recompute
// the planes from that view and leave it in place.
TEST_F(CameraTest, AnInactiveCameraStillRecomputesTheFrustumPlanes) {
  engine.group->SetGroupIndex(3);
  Camera* camera = NewCamera();
  engine.Named(Camera::kSingletonName)->SetFloat(1);
  engine.Device()->SetProjectionMatrix(0.4f, 4000, 2, 1);
  D3DXVECTOR3 min(-1, -1, 9), max(1, 1, 11);
  ASSERT_TRUE(engine.Device()->CheckAABBVisible(min, max));
  // The view turns the box behind the eye, straight on the device.
  D3DXMATRIX away = Translation(0, 0, -20);
  D3D()->SetTransform(D3DTS_VIEW, &away);
  camera->CallChannel();
  EXPECT_FALSE(engine.Device()->CheckAABBVisible(min, max));
  EXPECT_TRUE(Near(away, Transform(D3DTS_VIEW)));
}

TEST_F(CameraTest, WithoutASingletonTheCameraIsAlwaysActive) {
  // The engine is built without value channels, so the camera gets no singleton. Group index 3
  // alone then doesn't deactivate it.
  engine.withValues = false;
  engine.group->SetGroupIndex(3);
  Camera* camera = NewCamera();
  camera->SetUseFog(true);
  camera->CallChannel();
  EXPECT_EQ(State(D3DRS_FOGENABLE), 1u);
}

TEST_F(CameraTest, ColourComponentsAreTruncatedToEightBits) {
  struct Case {
    float red, green, blue;
    uint32_t color;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0.999, 0.004 and 0.0039 times 255 are 254.7, 1.02 and 0.99, which truncate to 0xFE, 0x01 and
  // 0x00.
  const Case cases[] = {
      {0.5f, 0.25f, 1.0f, 0x007F3FFF},
      {0, 0, 0, 0},
      {0.999f, 0.004f, 0.0039f, 0x00FE0100},
      {nan, -1e30f, 1e30f, 0},  // outside any integer: 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    Camera* camera = NewCamera();
    camera->SetChild(engine.Value(c.red), 0, Camera::kFogRedLink);
    camera->SetChild(engine.Value(c.green), 0, Camera::kFogGreenLink);
    camera->SetChild(engine.Value(c.blue), 0, Camera::kFogBlueLink);
    camera->UpdateCameraInfo();
    EXPECT_EQ(camera->GetFogColor(), c.color);
  }
  Camera* camera = NewCamera();
  // The input carries red in its low byte. GetFogColor gives it high and GetRGBFogColor gives it
  // back low.
  camera->SetFogColor(0x000000FF);
  EXPECT_EQ(camera->GetFogColor(), 0x00FF0000u);
  EXPECT_EQ(camera->GetRGBFogColor(), 0x000000FFu);
  camera->SetFogColor(0x00563412);
  // Round trip through the three stored fallbacks: each byte is divided by 255 and multiplied back
  // without losing its value.
  camera->UpdateCameraInfo();  // read back through the stored values
  EXPECT_EQ(camera->GetFogColor(), 0x00123456u);
  EXPECT_EQ(camera->GetRGBFogColor(), 0x00563412u);
}

TEST_F(CameraTest, TheProjectionComesFromTheProjectionChild) {
  // None: the zoom projection with the zoom value.
  Camera* camera = NewCamera();
  camera->SetZoomFactor(4);
  camera->CallChannel();
  ProjectionInfo info = engine.Device()->GetProjectionInformation();
  EXPECT_FLOAT_EQ(info.nearPlane, 0.4f);
  EXPECT_FLOAT_EQ(info.farPlane, 4000);
  EXPECT_FLOAT_EQ(info.zoom, 4);

  // A projection channel: its near, far and zoom; the camera takes its zoom.
  auto* projection = engine.MakeAs<Vrc_ProjectionChannel>(kProjectionModule);
  projection->SetNearPlane(1);
  projection->SetFarPlane(100);
  projection->SetZoom(2);
  camera->SetChild(projection, 0, Camera::kProjectionLink);
  camera->CallChannel();
  info = engine.Device()->GetProjectionInformation();
  EXPECT_FLOAT_EQ(info.nearPlane, 1);
  EXPECT_FLOAT_EQ(info.farPlane, 100);
  EXPECT_FLOAT_EQ(info.scale, 2);
  EXPECT_FLOAT_EQ(info.zoom, 2);
  EXPECT_FLOAT_EQ(camera->GetZoomFactor(), 2);

  // Any other matrix: set as it is; the zoom settings stay.
  D3DXMATRIX matrix;
  D3DXMatrixPerspectiveFovLH(&matrix, 1, 1.5f, 2, 200);
  camera->SetChild(engine.Matrix(matrix), 0, Camera::kProjectionLink);
  camera->CallChannel();
  EXPECT_TRUE(Near(matrix, Transform(D3DTS_PROJECTION)));
  EXPECT_FLOAT_EQ(engine.Device()->GetProjectionInformation().farPlane, 100);
}

TEST_F(CameraTest, TheViewIsTheInverseOfTheCameraMatrixEveryFrame) {
  Camera* camera = NewCamera();
  camera->CallChannel();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_TRUE(Near(identity, Transform(D3DTS_VIEW)));

  // Camera placed at (1, 2, -5), so the view is the opposite translation.
  Vrc_MatrixChannel* place = engine.Matrix(Translation(1, 2, -5));
  camera->SetChild(place, 0, Camera::kMatrixLink);
  // Three frames, so a view that inverted an already inverted matrix would show up as alternating.
  for (int frame = 0; frame < 3; ++frame) {
    camera->CallChannel();
    EXPECT_TRUE(Near(Translation(-1, -2, 5), Transform(D3DTS_VIEW))) << frame;
  }
  // Unlinked, the last camera matrix stays the camera's: the view does not
  // alternate between it and its inverse.
  camera->RemoveChild(Camera::kMatrixLink);
  for (int frame = 0; frame < 3; ++frame) {
    camera->CallChannel();
    EXPECT_TRUE(Near(Translation(-1, -2, 5), Transform(D3DTS_VIEW))) << frame;
  }
  // A camera matrix without an inverse keeps the last view.
  D3DXMATRIX flat;
  // Scaling by 0 along y has no inverse, so the previous view must remain.
  D3DXMatrixScaling(&flat, 1, 0, 1);
  place->SetMatrix(flat);
  camera->SetChild(place, 0, Camera::kMatrixLink);
  camera->CallChannel();
  EXPECT_TRUE(Near(Translation(-1, -2, 5), Transform(D3DTS_VIEW)));
}

// A motion channel with a vector child of (0, 0, -10) is a matrix channel, so the view becomes the
// translation (0, 0, 10).
TEST_F(CameraTest, AMotionChannelPlacesTheCamera) {
  Camera* camera = NewCamera();
  auto* motion = engine.MakeAs<Vrc_MatrixChannel>(kMotionModule);
  motion->SetChild(engine.Vector(0, 0, -10), 0, 0);
  camera->SetChild(motion, 0, Camera::kMatrixLink);
  camera->CallChannel();
  EXPECT_TRUE(Near(Translation(0, 0, 10), Transform(D3DTS_VIEW)));
}

TEST_F(CameraTest, ValuesComeFromValueChildrenOrTheStoredFallbacks) {
  Camera* camera = NewCamera();
  // The fallbacks from construction: fog start 1, fog end 20, zoom 1. Links 0 and 10 have no
  // fallback and read 0.
  EXPECT_EQ(camera->GetChannelValue(Camera::kFogStartLink), 1);
  EXPECT_EQ(camera->GetChannelValue(Camera::kFogEndLink), 20);
  EXPECT_EQ(camera->GetChannelValue(Camera::kZoomLink), 1);
  EXPECT_EQ(camera->GetChannelValue(0), 0);
  EXPECT_EQ(camera->GetChannelValue(10), 0);
  camera->SetChannelValue(0, 9);  // read by nothing, set by nothing
  EXPECT_EQ(camera->GetChannelValue(0), 0);
  Vrc_FloatChannel* zoom = engine.Value(7);
  camera->SetChild(zoom, 0, Camera::kZoomLink);
  // Resets only the linked zoom child, from 7 to 1.
  camera->OneTimeInitialize();
  EXPECT_EQ(zoom->GetFloat(), 1);
  camera->SetZoomFactor(3);
  EXPECT_EQ(zoom->GetFloat(), 3);
  // With no fog-end child, the setter writes the stored fallback, which UpdateCameraInfo then
  // reads back.
  camera->SetFogEnd(5);
  EXPECT_EQ(camera->GetChannelValue(Camera::kFogEndLink), 5);
  camera->UpdateCameraInfo();
  EXPECT_EQ(camera->GetFogEnd(), 5);
}

TEST_F(CameraTest, WithoutADeviceChannelTheCallDoesNothing) {
  // Reports no device channel while every other lookup works. The constructor must log its error,
  // and CallChannel must return before touching fog.
  struct NoDevice : SceneEngine {
    Nvk_Channel* GetUniqueChannel(GUID type, const char* name) override {
      return IsEqualGUID(type, kDirectGraphicsType) ? nullptr : SceneEngine::GetUniqueChannel(type, name);
    }
  } local;
  auto* camera = local.MakeAs<Camera>(kCameraModule);
  EXPECT_TRUE(local.Has(NVK_MESSAGE_ERROR, "Couldn't initialize Direct Graphics !"));
  camera->SetUseFog(true);
  camera->CallChannel();
  EXPECT_TRUE(camera->GetUseFog());
}

namespace {

// An empty links record for the eleven links, followed by the camera's own chunk bytes.
Bytes CameraRecord(const Bytes& own) { return Join({EmptyLinksRecord("C", 11), own}); }

}  // namespace

TEST_F(CameraTest, TheRecordIsReadFromBytesWrittenByHandAndWrittenBackTheSame) {
  // Fog on 1, mode 2, end 40, red 1, green 0.5 and blue 0 give fog on, mode 2, end 40 and colour
  // 0x00FF7F00.
  const Bytes stored = Floats({0, 1, 2, 3, 40, 0.5f, 1, 0.5f, 0, 2});
  const Bytes defaults = Floats({0, 0, 0, 1, 20, 1, 0, 0, 0, 1});
  struct Case {
    const char* name;
    Bytes record;
    bool fog;
    int mode;
    float end;
    uint32_t color;
    Bytes written;
  };
  // Each row also gives the exact bytes a save must produce. A skipped chunk saves the defaults,
  // and a short chunk saves its three values followed by the remaining defaults.
  const Case cases[] = {
      {"the values", CameraRecord(Chunk("CASE", stored)), true, 2, 40, 0x00FF7F00, CameraRecord(Chunk("CASE", stored))},
      {"no chunk keeps the defaults", CameraRecord({}), false, 0, 20, 0, CameraRecord(Chunk("CASE", defaults))},
      {"a chunk too large is passed over", CameraRecord(Chunk("CASE", Join({stored, Floats({1})}))), false, 0, 20, 0,
       CameraRecord(Chunk("CASE", defaults))},
      {"a shorter chunk fills the first values", CameraRecord(Chunk("CASE", Floats({0, 1, 1}))), true, 1, 20, 0,
       CameraRecord(Chunk("CASE", Floats({0, 1, 1, 1, 20, 1, 0, 0, 0, 1})))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Camera* camera = NewCamera();
    ASSERT_TRUE(engine.Load(camera, c.record));
    camera->UpdateCameraInfo();
    EXPECT_EQ(camera->GetUseFog(), c.fog);
    EXPECT_EQ(camera->GetFogMode(), c.mode);
    EXPECT_FLOAT_EQ(camera->GetFogEnd(), c.end);
    EXPECT_EQ(camera->GetFogColor(), c.color);
    EXPECT_EQ(engine.Saved(camera), c.written);
  }
}

// Truncations of a valid record plus two malformed ones, one with an oversized CASE chunk. Load
// may fail; each camera must still load and run a frame without reading past the bytes.
TEST_F(CameraTest, HostileRecordsNeverReadPastTheData) {
  const Bytes whole = CameraRecord(Chunk("CASE", Floats({0, 1, 2, 3, 40, 0.5f, 1, 0.5f, 0, 2})));
  for (const Bytes& record : Cuts(whole, {CameraRecord(Chunk("CASE", Bytes(100000, 0xFF))),
                                          CameraRecord(Bytes{'C', 'A', 'S', 'E', 0xF0, 0xFF, 0xFF, 0xFF, 1, 2})})) {
    Camera* camera = NewCamera();
    engine.Load(camera, record);
    camera->CallChannel();
  }
}
