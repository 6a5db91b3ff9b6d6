// The mouse picking channel with the real object, surface and mesh channels:
// its slot order, the ray through the cursor, hits and misses over a table of
// meshes (in front, behind, beside, back faces, edges, the nearest of two),
// and its record, read from bytes written by hand and written back the same.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "NvkFileLoader.h"
#include "SceneTestEngine.h"
#include "VirtualOrder.h"
#include "Vrc_DX8_DetectMouseCollision.h"
#include "Vrc_DX8_DirectInputChannel.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "windows.h"

using namespace scene_test;
using device_test::Bytes;
using device_test::Join;
using Picking = Vrc_DX8_DetectMouseCollision;

namespace {

constexpr const char* kPickingModule = "9B5F3154-D8E1-E818-7930-7D8CF15ABEE2.dll";
constexpr const char* kObjectModule = "AF4DC61E-45FE-6C7C-0ED3-E91AAE154C0B.dll";
constexpr const char* kMeshModule = "A7D23C7E-4914-89FD-CCD3-4F7DBD78570A.dll";

// Three corners; (v1 - v0) x (v2 - v0) is the face's normal.
struct Triangle {
  D3DXVECTOR3 v0, v1, v2;
};

Triangle Facing(float z, float x0, float x1, float y0, float y1) {
  // The right angle at (x0, y0); the normal points to -z, toward an eye on
  // the -z side.
  return {{x0, y0, z}, {x0, y1, z}, {x1, y0, z}};
}

Triangle Turned(const Triangle& t) { return {t.v0, t.v2, t.v1}; }

class PickingTest : public ::testing::Test {
 protected:
  SceneEngine engine;
  DirectInput state{};

  PickingTest() {
    IDirect3DDevice8* d3d = engine.Device()->GetDirect3dDevice();
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixIdentity(&projection);
    d3d->SetTransform(D3DTS_VIEW, &identity);
    d3d->SetTransform(D3DTS_PROJECTION, &projection);
    D3DVIEWPORT8 viewport{0, 0, 100, 100, 0, 1};
    d3d->SetViewport(&viewport);
  }
  Vrc_DX8_DirectInputChannel* Input() {
    return static_cast<Vrc_DX8_DirectInputChannel*>(engine.GetUniqueChannel(kInputTypeId, nullptr));
  }
  // The cursor at a point of the window's client area.
  void Cursor(int x, int y) {
    POINT p{x, y};
    if (HWND window = engine.Device()->GetPresentWindow()) ClientToScreen(window, &p);
    state.cursorX = p.x;
    state.cursorY = p.y;
    Input()->SetScriptedInput(&state);
  }
  Vrc_DX8_ObjectDataChannel* Mesh(const std::vector<Triangle>& triangles, int type = 4, int extraIndices = 0) {
    auto* mesh = engine.MakeAs<Vrc_DX8_ObjectDataChannel>(kMeshModule);
    mesh->SetVertexCount(static_cast<int>(triangles.size() * 3));
    int i = 0;
    for (const Triangle& t : triangles)
      for (const D3DXVECTOR3& v : {t.v0, t.v1, t.v2}) mesh->SetVertexPosition(v, i++);
    mesh->SetVertexPositionUse(true);
    mesh->SetIndexCount(i + extraIndices);
    for (int n = 0; n < i + extraIndices; ++n) mesh->SetIndex(static_cast<unsigned short>(n % (i ? i : 1)), n);
    mesh->SetPolygonType(type);
    mesh->CalculateBoundingBox();
    return mesh;
  }
  // An object with one surface for each mesh, at the given place.
  Nvk_Channel* Object(const std::vector<Vrc_DX8_ObjectDataChannel*>& meshes, const D3DXMATRIX* place = nullptr) {
    Nvk_Channel* object = engine.Make(kObjectModule);
    if (place) object->SetChild(engine.Matrix(*place), 0, 0);
    for (auto* mesh : meshes) {
      Nvk_Channel* surface = engine.Make(device_test::kSurfaceModule);
      surface->SetChild(mesh, 0, 0);
      object->SetChild(surface, -1, 2);
    }
    return object;
  }
  Picking* NewPicking(Nvk_Channel* object) {
    auto* picking = engine.MakeAs<Picking>(kPickingModule);
    if (object) picking->SetChild(object, 0, 0);
    return picking;
  }
};

}  // namespace

TEST(PickingOrder, VirtualOperationsKeepTheirSlots) {
  using virtual_order::Order;
  const int first = Order(&Vrc_FloatChannel::GetFloat);
  ASSERT_GT(first, 11);
  EXPECT_EQ(Order(&Picking::DoDependencyInit), 11);
  EXPECT_EQ(Order(&Picking::GetFloat), first);
  EXPECT_EQ(Order(&Picking::GetOldFloat), first + 1);
  EXPECT_EQ(Order(&Picking::SetFloat), first + 2);
  EXPECT_EQ(Order(&Picking::CalculateCollision), first + 3);
  EXPECT_EQ(Order(&Picking::CalculateCollisionSurface), first + 4);
  EXPECT_EQ(Order(&Picking::GetSelectedSurface), first + 5);
  EXPECT_EQ(Order(&Picking::Result), first + 6);
}

// With _11 = _22 = 1 and an identity view the ray from the eye at the origin
// goes through (2x/100 - 1, 1 - 2y/100, 1): a one-triangle mesh around that
// point at z = 5 is hit at five times it, one just beside it is not.
TEST_F(PickingTest, TheRayGoesThroughTheCursor) {
  const struct {
    int x, y;
    bool searched;
  } cases[] = {{50, 50, true}, {0, 0, true},    {100, 100, true}, {25, 75, true}, {90, 10, true},
               {-1, 50, false}, {50, -1, false}, {101, 50, false}, {50, 101, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    const float vx = 2.0f * c.x / 100 - 1, vy = 1 - 2.0f * c.y / 100;
    const D3DXVECTOR3 expected(5 * vx, 5 * vy, 5);
    const Triangle around = Facing(5, expected.x - 0.5f, expected.x + 1, expected.y - 0.5f, expected.y + 1);
    const Triangle beside = Facing(5, expected.x + 0.1f, expected.x + 1, expected.y + 0.1f, expected.y + 1);
    Picking* on = NewPicking(Object({Mesh({around})}));
    Picking* off = NewPicking(Object({Mesh({beside})}));
    Cursor(c.x, c.y);
    engine.NextFrame();
    EXPECT_EQ(on->GetFloat(), c.searched ? 1.0f : 0.0f);
    EXPECT_EQ(off->GetFloat(), 0.0f);
    EXPECT_EQ(on->GetSelectedSurface(), c.searched ? 0 : -1);
    if (!c.searched) continue;
    const CollisionResult* r = on->Result();
    EXPECT_TRUE(Near(expected, r->point, 1e-4f));
    EXPECT_NEAR(r->distance, D3DXVec3LengthSq(&expected), 1e-3f);
    EXPECT_EQ(r->surface, 0);
    EXPECT_TRUE(Near(D3DXVECTOR3(0, 0, -1.5f * 1.5f), r->normal, 1e-4f));
  }
}

TEST_F(PickingTest, HitsAndMissesOverATableOfMeshes) {
  const Triangle front = Facing(5, -1, 2, -1, 2);
  struct Case {
    const char* name;
    std::vector<Triangle> triangles;
    int type;
    int extraIndices;
    float value;
  };
  const Case cases[] = {
      {"in front", {front}, 4, 0, 1},
      {"behind the eye", {Facing(-5, -1, 2, -1, 2)}, 4, 0, 0},
      // The box reaches past the eye, so only the triangle test can tell.
      {"behind the eye, the box around it", {Facing(-5, -1, 2, -1, 2), Facing(5, 1, 2, 1, 2)}, 4, 0, 0},
      {"behind the eye, turned", {Turned(Facing(-5, -1, 2, -1, 2))}, 4, 0, 0},
      {"beside", {Facing(5, 1, 2, 1, 2)}, 4, 0, 0},
      {"back face", {Turned(front)}, 4, 0, 0},
      {"on an edge", {Facing(5, 0, 1, -1, 1)}, 4, 0, 1},
      {"on a corner", {Facing(5, 0, 1, 0, 1)}, 4, 0, 1},
      {"edge-on", {{{0, -1, 4}, {0, 1, 4}, {0, -1, 6}}}, 4, 0, 0},
      {"line list", {front}, 2, 0, 0},
      {"point list", {front}, 1, 0, 0},
      {"second of two triangles", {Facing(5, 1, 2, 1, 2), front}, 4, 0, 1},
      {"a trailing partial triangle is ignored", {Facing(5, 1, 2, 1, 2)}, 4, 1, 0},
      {"seven indices search two triangles", {Facing(5, 1, 2, 1, 2), front}, 4, 1, 1},
  };
  Cursor(50, 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picking* picking = NewPicking(Object({Mesh(c.triangles, c.type, c.extraIndices)}));
    engine.NextFrame();
    EXPECT_EQ(picking->GetFloat(), c.value);
    EXPECT_EQ(picking->GetSelectedSurface(), c.value == 1 ? 0 : -1);
  }
}

TEST_F(PickingTest, TheNearestSurfaceIsSelected) {
  struct Case {
    const char* name;
    float z0, z1;
    int selected;
  };
  const Case cases[] = {{"first nearer", 3, 7, 0}, {"second nearer", 7, 3, 1}, {"a tie goes to the lower", 4, 4, 0},
                        {"the nearer is behind the eye", -3, 7, 1}};
  Cursor(50, 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picking* picking =
        NewPicking(Object({Mesh({Facing(c.z0, -1, 2, -1, 2)}), Mesh({Facing(c.z1, -1, 2, -1, 2)})}));
    EXPECT_EQ(picking->GetSelectedSurface(), c.selected);
    EXPECT_EQ(picking->Result()->surface, c.selected);
    EXPECT_NEAR(picking->Result()->point.z, c.selected == 0 ? c.z0 : c.z1, 1e-5f);
  }
  // In one mesh a triangle behind the eye is never the nearest.
  Picking* picking = NewPicking(Object({Mesh({Facing(-3, -1, 2, -1, 2), Facing(7, -1, 2, -1, 2)})}));
  EXPECT_EQ(picking->GetSelectedSurface(), 0);
  EXPECT_NEAR(picking->Result()->point.z, 7, 1e-5f);
  EXPECT_NEAR(picking->Result()->distance, 49, 1e-4f);
}

TEST_F(PickingTest, TheRayIsTakenIntoTheObjectsSpace) {
  D3DXMATRIX place;
  D3DXMatrixTranslation(&place, 10, 0, 0);
  // The mesh at x = -10 .. -8 is moved in front of the eye by the object.
  Picking* picking = NewPicking(Object({Mesh({Facing(5, -11, -8, -1, 2)})}, &place));
  Cursor(50, 50);
  engine.NextFrame();
  EXPECT_EQ(picking->GetSelectedSurface(), 0);
  EXPECT_TRUE(Near(D3DXVECTOR3(-10, 0, 5), picking->Result()->point));
}

TEST_F(PickingTest, WithoutAnObjectNothingIsHit) {
  Picking* picking = NewPicking(nullptr);
  Cursor(50, 50);
  engine.NextFrame();
  EXPECT_EQ(picking->GetFloat(), 0.0f);
  EXPECT_EQ(picking->GetSelectedSurface(), -1);
  const CollisionResult zero{};
  EXPECT_EQ(std::memcmp(picking->Result(), &zero, sizeof zero), 0);
}

TEST_F(PickingTest, WithoutAnInputDeviceItSaysSoAndFindsNothing) {
  engine.withInput = false;
  Picking* picking = NewPicking(Object({Mesh({Facing(5, -1, 2, -1, 2)})}));
  EXPECT_TRUE(engine.Has(NVK_MESSAGE_ERROR, "ERROR USER INPUT NO DX8 INPUT"));
  engine.NextFrame();
  EXPECT_EQ(picking->GetFloat(), 0.0f);
  EXPECT_EQ(picking->GetSelectedSurface(), -1);
}

TEST_F(PickingTest, TheRecordIsReadFromBytesWrittenByHandAndWrittenBackTheSame) {
  const Bytes record = EmptyLinksRecord("P", 1);
  Picking* picking = NewPicking(nullptr);
  std::vector<char> bytes(record.begin(), record.end());
  NvkFileLoader loader(&engine);
  loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
  ASSERT_TRUE(picking->LoadChannel(loader, engine.group.get()));
  EXPECT_EQ(engine.Saved(picking), record);
}

TEST_F(PickingTest, HostileRecordsNeverReadPastTheData) {
  const Bytes whole = EmptyLinksRecord("P", 1);
  for (const Bytes& record : Cuts(whole, {Join({whole, Bytes{'C', 'H', 'X', 'X', 0xF8, 0xFF, 0xFF, 0xFF}})})) {
    Picking* picking = NewPicking(nullptr);
    engine.Load(picking, record);
    engine.NextFrame();
    picking->GetFloat();
    picking->GetSelectedSurface();
  }
}

// The value is searched once per tree count; the selected surface on every
// call, and a first-hit search leaves the last nearest hit as it was.
TEST_F(PickingTest, TheValueIsSearchedOncePerTreeCount) {
  Picking* picking = NewPicking(Object({Mesh({Facing(5, -1, 2, -1, 2)})}));
  Cursor(50, 50);
  engine.NextFrame();
  EXPECT_EQ(picking->GetFloat(), 1.0f);
  EXPECT_EQ(picking->GetSelectedSurface(), 0);
  const CollisionResult kept = *picking->Result();
  Cursor(0, 0);
  EXPECT_EQ(picking->GetFloat(), 1.0f);
  engine.NextFrame();
  EXPECT_EQ(picking->GetFloat(), 0.0f);
  EXPECT_EQ(std::memcmp(picking->Result(), &kept, sizeof kept), 0);
  EXPECT_EQ(picking->GetSelectedSurface(), -1);
}

// An index past the vertices reads no memory outside the mesh.
TEST_F(PickingTest, AnIndexPastTheVerticesIsSafe) {
  Vrc_DX8_ObjectDataChannel* mesh = Mesh({Facing(5, -1, 2, -1, 2)});
  mesh->SetIndex(200, 2);
  Picking* picking = NewPicking(Object({mesh}));
  Cursor(50, 50);
  engine.NextFrame();
  picking->GetFloat();
  picking->GetSelectedSurface();
}
