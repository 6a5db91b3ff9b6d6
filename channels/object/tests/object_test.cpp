// The 3D object channel with fake surfaces and real matrix and mesh channels:
// the order of its draws (depth states, world matrix, draw), the two passes,
// the object matrix with its offset and movement, whole-object culling, the
// box gathered from meshes that have one, and its chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MeshTestEngine.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_DX8_ObjectChannel.h"
#include "Vrc_DX8_SurfaceChannel.h"

using namespace device_test;
using mesh_test::MeshTestEngine;

namespace {

// The object module is loaded by this name, the same one the channel module declares.
constexpr const char* kObjectModule = "AF4DC61E-45FE-6C7C-0ED3-E91AAE154C0B.dll";

// A surface that writes what it is asked to do, with the depth states and the
// world transform the device holds at that moment, into a shared list.
class LoggingSurface : public Vrc_DX8_SurfaceChannel {
 public:
  // The log is shared with the fixture, so the lines of every surface come out in the order they
  // happened.
  LoggingSurface(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
  // The line is written when the matrix arrives, and carries the depth states the device holds at
  // that moment, so it shows that the object set both states before handing over the matrix.
  void SetWorldMatrix(D3DXMATRIX matrix) override {
    Vrc_DX8_SurfaceChannel::SetWorldMatrix(matrix);
    log->push_back("world " + name + " " + States());
  }
  // Only the draw itself is replaced; whether a surface is drawn in the opaque or the transparent
  // pass is still decided by the base class, which the expected lines check.
  void DoDrawSurface() override { log->push_back("draw " + name); }

 private:
  std::string States() {
    IDirect3DDevice8* device = directGraphics_->GetDirect3dDevice();
    // Both start at 9, so a state that was never read shows as 9 rather than as a real 0 or 1.
    DWORD z = 9, write = 9;
    device->GetRenderState(D3DRS_ZENABLE, &z);
    device->GetRenderState(D3DRS_ZWRITEENABLE, &write);
    return "z" + std::to_string(z) + " zw" + std::to_string(write);
  }
  std::vector<std::string>* log;
  std::string name;
};

// A channel that names the surface type as its own type but another base
// type: the surface list takes it, the object does not treat it as a surface.
class NotASurface : public Nvk_Channel {
 public:
  // The type names the surface type but gives the matrix type as its base, which is what lets the
  // test below show an entry that is counted but never drawn or boxed.
  ChannelType GetChannelType() override {
    ChannelType type;
    type.typeGuid = kSurfaceType;
    type.baseTypeGuid = kMatrixChannelType;
    return type;
  }
};

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

class ObjectTest : public ::testing::Test {
 protected:
  MeshTestEngine engine;
  std::vector<std::string> log;
  std::vector<Nvk_Channel*> owned;

  // The channels are deleted in reverse order of creation, so children created after their parents
  // go first.
  ~ObjectTest() override {
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
  }
  template <typename T>
  T* Own(T* channel) {
    owned.push_back(channel);
    return channel;
  }
  Vrc_DX8_ObjectChannel* NewObject() {
    return Own(static_cast<Vrc_DX8_ObjectChannel*>(engine.Create(kObjectModule)));
  }
  LoggingSurface* NewSurface(const char* name) {
    // The factory lets the engine register a fake surface under the surface module.
    return Own(engine.CreateAs(kSurfaceModule, [&] { return new LoggingSurface(&log, name); }));
  }
  Vrc_MatrixChannel* NewMatrix(const D3DXMATRIX& m) {
    auto* matrix = Own(static_cast<Vrc_MatrixChannel*>(engine.Create(mesh_test::kMatrixModule)));
    matrix->SetMatrix(m);
    return matrix;
  }
  // A box mesh from min to max (its eight corners, no indices).
  Vrc_DX8_ObjectDataChannel* NewMesh(const D3DXVECTOR3& min, const D3DXVECTOR3& max) {
    Vrc_DX8_ObjectDataChannel* mesh = Own(engine.NewMesh());
    SetCorners(mesh, min, max);
    return mesh;
  }
  // Bit 0 of i picks x, bit 1 picks y and bit 2 picks z from b instead of a: i = 5 gives (b.x,
  // a.y, b.z).
  static void SetCorners(Vrc_DX8_ObjectDataChannel* mesh, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    mesh->SetVertexCount(8);
    for (int i = 0; i < 8; ++i)
      mesh->SetVertexPosition(D3DXVECTOR3(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z), i);
    mesh->SetVertexPositionUse(true);
    mesh->SetPolygonType(1);
    // These calls come after the new corners, and the test relies on them so the next gather sees
    // the mesh's new box.
    mesh->InvalidateDeviceObjects();
    mesh->InvalidateVertexDataInfo();
  }
  IDirect3DDevice8* D3D() { return engine.Device()->GetDirect3dDevice(); }
  D3DXMATRIX World() {
    D3DXMATRIX m;
    D3D()->GetTransform(D3DTS_WORLD, &m);
    return m;
  }
  // The fake surfaces' lines of both passes of one frame.
  std::vector<std::string> Frame(Vrc_DX8_ObjectChannel* object) {
    // The log is cleared and the frame advanced first, so the object matrix is taken anew and only
    // this frame's lines are returned; "--" marks the start of the transparent pass.
    log.clear();
    engine.NextFrame();
    object->DrawSurfaces();
    log.push_back("--");
    object->DrawTransparentSurfaces();
    return log;
  }
};

using Lines = std::vector<std::string>;

TEST_F(ObjectTest, EachSurfaceGetsItsDepthStatesThenTheWorldMatrixThenItsDraw) {
  Vrc_DX8_ObjectChannel* object = NewObject();
  LoggingSurface* a = NewSurface("a");
  LoggingSurface* b = NewSurface("b");
  LoggingSurface* c = NewSurface("c");
  a->SetCheckDepthBuffer(false);
  b->SetWriteDepthBuffer(false);
  c->SetTransparentSurface(true);
  c->SetCheckDepthBuffer(false);
  c->SetWriteDepthBuffer(false);
  // Each surface goes to the list at link 2 in turn, so a, b and c take slots 2, 3 and 4, in that
  // order.
  for (LoggingSurface* s : {a, b, c}) ASSERT_GE(object->SetChild(s, -1, 2), 0);

  // Each surface sets both states from its own flags; the transparent one
  // draws in the second pass only, after the same states and matrix.
  EXPECT_EQ(Frame(object), (Lines{"world a z0 zw1", "draw a", "world b z1 zw0", "draw b", "world c z0 zw0", "--",
                                  "world a z0 zw1", "world b z1 zw0", "world c z0 zw0", "draw c"}));
  // Three surfaces give a count of 3, while slot 5 holds the list's empty tail.
  EXPECT_EQ(object->GetSurfaceCount(), 3);
  EXPECT_EQ(object->Getsurface(0), a);
  EXPECT_EQ(object->Getsurface(2), c);
  // Index 3 maps to slot 5, the empty tail, so NULL comes back.
  EXPECT_EQ(object->Getsurface(3), nullptr);  // the list's empty tail
}

TEST_F(ObjectTest, TheWorldMatrixIsTheOffsetThenTheObjectMatrix) {
  const D3DXMATRIX move = Translation(1, 2, 3);
  D3DXMATRIX turn;
  D3DXMatrixRotationY(&turn, 0.5f);
  D3DXMATRIX expected;
  // The offset multiplied by the turn is the offset first, then the turn, the same product
  // GetObjectMatrix builds.
  D3DXMatrixMultiply(&expected, &move, &turn);  // the offset applied first

  struct Case {
    const char* name;
    bool orientation, offset;
    D3DXMATRIX world;
  };
  // The third case expects the identity, since an offset with no object matrix is never read.
  const Case cases[] = {
      {"both", true, true, expected},
      {"object matrix only", true, false, turn},
      {"an offset without an object matrix is ignored", false, true, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vrc_DX8_ObjectChannel* object = NewObject();
    if (c.orientation) object->SetChild(NewMatrix(turn), 0, 0);
    if (c.offset) object->SetChild(NewMatrix(move), 0, 1);
    LoggingSurface* surface = NewSurface("s");
    object->SetChild(surface, -1, 2);
    Frame(object);
    for (int i = 0; i < 16; ++i) {
      // Both the transform on the device and the matrix handed to the surface are compared,
      // element by element.
      EXPECT_NEAR(World().m[i / 4][i % 4], c.world.m[i / 4][i % 4], 1e-6f) << i;
      EXPECT_NEAR(surface->GetWorldMatrix().m[i / 4][i % 4], c.world.m[i / 4][i % 4], 1e-6f) << i;
    }
  }
}

TEST_F(ObjectTest, TheMatrixIsUpdatedOncePerFrameAndTheMovementFollowsIt) {
  Vrc_DX8_ObjectChannel* object = NewObject();
  Vrc_MatrixChannel* matrix = NewMatrix(Translation(1, 0, 0));
  object->SetChild(matrix, 0, 0);
  // The first call knows no earlier place, so the movement is zero and the position is the
  // matrix's own translation.
  EXPECT_EQ(object->GetDeltaMovement(), D3DXVECTOR3(0, 0, 0));  // the first update knows no earlier place
  EXPECT_EQ(object->GetPosition(), D3DXVECTOR3(1, 0, 0));

  matrix->SetMatrix(Translation(4, 1, 0));
  engine.NextFrame();
  EXPECT_EQ(object->GetObjectMatrix()._41, 4.0f);
  // Moving from (1,0,0) to (4,1,0) gives a movement of (3,1,0), and GetPosition gives back the
  // place before it.
  EXPECT_EQ(object->GetDeltaMovement(), D3DXVECTOR3(3, 1, 0));
  EXPECT_EQ(object->GetPosition(), D3DXVECTOR3(1, 0, 0));

  // A second call in the same frame neither moves the object nor the delta.
  matrix->SetMatrix(Translation(9, 9, 9));
  // The frame was not advanced, so the new matrix (9,9,9) is not read and the cached 4 stays.
  EXPECT_EQ(object->GetObjectMatrix()._41, 4.0f);
  EXPECT_EQ(object->GetDeltaMovement(), D3DXVECTOR3(3, 1, 0));
}

TEST_F(ObjectTest, ChildrenOfAnotherBaseTypeAreCountedButNeitherDrawnNorBoxed) {
  Vrc_DX8_ObjectChannel* object = NewObject();
  auto* stranger = Own(engine.CreateAs(kSurfaceModule, [] { return new NotASurface; }));
  LoggingSurface* surface = NewSurface("s");
  ASSERT_GE(object->SetChild(stranger, -1, 2), 0);
  ASSERT_GE(object->SetChild(surface, -1, 2), 0);
  surface->SetChild(NewMesh({0, 0, 1}, {1, 1, 2}), 0, 0);

  // The stranger is counted with the real surface, but only the real surface appears in the lines.
  EXPECT_EQ(object->GetSurfaceCount(), 2);
  EXPECT_EQ(Frame(object), (Lines{"world s z1 zw1", "draw s", "--", "world s z1 zw1"}));
  D3DXVECTOR3 min, max;
  // Culling is off, so the box is gathered here for the first time, from the one real mesh; with
  // no object matrix the world box equals the mesh box.
  object->GetBoundingBoxMinMax(&min, &max);
  EXPECT_EQ(min, D3DXVECTOR3(0, 0, 1));
  EXPECT_EQ(max, D3DXVECTOR3(1, 1, 2));
}

TEST_F(ObjectTest, TheBoxEnclosesEveryMeshAndFollowsTheObjectMatrix) {
  Vrc_DX8_ObjectChannel* object = NewObject();
  object->SetChild(NewMatrix(Translation(10, 0, 0)), 0, 0);
  for (auto [min, max] : {std::pair{D3DXVECTOR3(-1, 0, 2), D3DXVECTOR3(0, 1, 3)},
                          std::pair{D3DXVECTOR3(0, -2, 1), D3DXVECTOR3(0.5f, 0, 2)}}) {
    LoggingSurface* surface = NewSurface("s");
    surface->SetChild(NewMesh(min, max), 0, 0);
    object->SetChild(surface, -1, 2);
  }
  // A surface with no mesh is on the list but adds nothing to the box.
  object->SetChild(NewSurface("without mesh"), -1, 2);
  D3DXVECTOR3 min, max;
  object->GetBoundingBoxMinMax(&min, &max);
  // The two mesh boxes join into (-1,-2,1)-(0.5,1,3), and the move by 10 in x gives
  // (9,-2,1)-(10.5,1,3).
  EXPECT_EQ(min, D3DXVECTOR3(9, -2, 1));
  EXPECT_EQ(max, D3DXVECTOR3(10.5f, 1, 3));
  // Both pointers may be NULL; the box is still worked out but written nowhere.
  object->GetBoundingBoxMinMax(nullptr, nullptr);
}

TEST_F(ObjectTest, WholeObjectCullingDrawsNothingOfAnObjectOutsideTheFrustum) {
  struct Case {
    const char* name;
    D3DXMATRIX place;
    bool culling, drawn, visible;
  };
  // The last case keeps culling off, so the object is drawn behind the camera, while
  // GetIfObjectIsVisible still tests its box and answers false.
  const Case cases[] = {
      {"in front of the camera", Translation(0, 0, 0), true, true, true},
      {"behind the camera", Translation(0, 0, -20), true, false, false},
      {"far to the side", Translation(500, 0, 0), true, false, false},
      {"behind the camera, culling off", Translation(0, 0, -20), false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vrc_DX8_ObjectChannel* object = NewObject();
    object->SetChild(NewMatrix(c.place), 0, 0);
    LoggingSurface* surface = NewSurface("s");
    surface->SetChild(NewMesh({-1, -1, 4}, {1, 1, 6}), 0, 0);
    object->SetChild(surface, -1, 2);
    object->SetUseFullObjectCulling(c.culling);
    // A state the object would set shows whether it got that far.
    engine.Device()->SetRenderState(D3DRS_ZENABLE, 7);
    const Lines drawn{"world s z1 zw1", "draw s", "--", "world s z1 zw1"};
    const Lines nothing{"--"};
    EXPECT_EQ(Frame(object), c.drawn ? drawn : nothing);
    EXPECT_EQ(object->GetIfObjectIsVisible(), c.visible);
    DWORD z = 0;
    D3D()->GetRenderState(D3DRS_ZENABLE, &z);
    // 1 means the surface's own depth flag reached the device; 7 means the pass stopped at the
    // whole-object test.
    EXPECT_EQ(z, c.drawn ? 1u : 7u);
  }
}

TEST_F(ObjectTest, ABoxIsGatheredOnlyFromMeshesThatHaveOneAndAgainWhenItChanges) {
  // Culling on before the mesh has vertices (a shape before its first
  // frame): no box yet, so the object is drawn, not culled as a point at
  // its origin, which lies before the near plane.
  Vrc_DX8_ObjectChannel* object = NewObject();
  LoggingSurface* surface = NewSurface("s");
  Vrc_DX8_ObjectDataChannel* mesh = Own(engine.NewMesh());
  surface->SetChild(mesh, 0, 0);
  object->SetChild(surface, -1, 2);
  object->SetUseFullObjectCulling(true);
  const Lines drawn{"world s z1 zw1", "draw s", "--", "world s z1 zw1"};
  // A mesh with no vertices gives no box, so the test is skipped and the object is drawn.
  EXPECT_EQ(Frame(object), drawn);

  struct Step {
    const char* name;
    D3DXVECTOR3 min, max;
    bool drawn;
  };
  // The corners change between frames; with culling on the box is gathered again each frame, so it
  // follows the mesh into view, out of it and back.
  const Step steps[] = {
      {"the mesh builds itself in view", {-1, -1, 2}, {1, 1, 3}, true},
      {"it moves behind the camera", {-1, -1, -3}, {1, 1, -2}, false},
      {"and back into view", {-1, -1, 5}, {1, 1, 6}, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    SetCorners(mesh, s.min, s.max);
    EXPECT_EQ(Frame(object), s.drawn ? drawn : Lines{"--"});
    D3DXVECTOR3 min, max;
    object->GetBoundingBoxMinMax(&min, &max);
    EXPECT_EQ(min, s.min);
    EXPECT_EQ(max, s.max);
  }
}

TEST_F(ObjectTest, WithoutADeviceNothingIsDrawn) {
  struct NoDevice : MeshTestEngine {
    // Only the device channel type is refused, so the object's constructor finds no device and
    // reports the error.
    Nvk_Channel* GetUniqueChannel(GUID type, const char* name) override {
      return IsEqualGUID(type, kDirectGraphicsType) ? nullptr : MeshTestEngine::GetUniqueChannel(type, name);
    }
  } local;
  auto* object = static_cast<Vrc_DX8_ObjectChannel*>(local.Create(kObjectModule));
  EXPECT_TRUE(local.Has(NVK_MESSAGE_ERROR, "Couldn't initialize Direct Graphics !"));
  std::vector<std::string> localLog;
  LoggingSurface* surface = local.CreateAs(kSurfaceModule, [&] { return new LoggingSurface(&localLog, "s"); });
  object->SetChild(surface, -1, 2);
  object->DrawSurfaces();
  object->DrawTransparentSurfaces();
  // With no device, neither pass reaches a surface.
  EXPECT_TRUE(localLog.empty());
  // With no device the object always counts as visible.
  EXPECT_TRUE(object->GetIfObjectIsVisible());
  delete surface;
  delete object;
}

// The object record of a fresh object named "O": the channel record with its
// three link heads, then the object's own chunks.
Bytes ObjectRecord(const Bytes& ownChunks) {
  // The channel record carries three link heads, each a CHLI chunk followed by a CHUL chunk
  // numbered 0, 1 and 2, before the object's own chunks.
  return Join({Chunk("CHIC", {0}), Chunk("CHNA", Text("O")), Chunk("CHIT", U32(0)), Chunk("CHLC", U32(3)),
               Chunk("CHLI", U32(0xFFFFFFFFu)), Chunk("CHUL", U32(0)), Chunk("CHLI", U32(0xFFFFFFFFu)),
               Chunk("CHUL", U32(1)), Chunk("CHLI", U32(0xFFFFFFFFu)), Chunk("CHUL", U32(2)), ownChunks});
}

// Loading and then saving gives the same bytes, which fixes the order of the chunks and their
// sizes of 1 and 12 bytes.
TEST_F(ObjectTest, TheChunksAreWrittenAsTheFormatGivesThem) {
  Nvk_ChannelGroup group(&engine);
  const Bytes stored = ObjectRecord(Join({Chunk("OBUC", {1}), Chunk("OBMI", Floats({-1, -2, -3})),
                                          Chunk("OBMA", Floats({4, 5.5f, 6}))}));
  Vrc_DX8_ObjectChannel* object = NewObject();
  std::vector<char> bytes(stored.begin(), stored.end());
  NvkFileLoader loader(&engine);
  loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
  ASSERT_TRUE(object->LoadChannel(loader, &group));

  NvkFileSaver saver(&engine);
  saver.OpenMemory();
  ASSERT_TRUE(object->SaveChannel(saver));
  const Bytes written(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize());
  saver.CloseMemory();
  EXPECT_EQ(written, stored);
}

TEST_F(ObjectTest, TheChunksAreReadFromBytesWrittenByHand) {
  Nvk_ChannelGroup group(&engine);
  struct Case {
    const char* name;
    Bytes own;
    bool culling;
    D3DXVECTOR3 min, max;
  };
  const D3DXVECTOR3 zero(0, 0, 0);
  // A longer OBUC or OBMI is passed over whole, so culling stays off and min stays zero; a shorter
  // OBMI fills only x; a cut-off OBMI leaves the box alone while the OBUC before it is read; a
  // size past the end reads nothing.
  const Case cases[] = {
      {"every chunk", Join({Chunk("OBUC", {1}), Chunk("OBMI", Floats({-1, -2, -3})), Chunk("OBMA", Floats({4, 5, 6}))}),
       true, {-1, -2, -3}, {4, 5, 6}},
      {"none keeps the defaults", {}, false, zero, zero},
      {"only the maximum", Chunk("OBMA", Floats({4, 5, 6})), false, zero, {4, 5, 6}},
      {"a longer chunk is passed over",
       Join({Chunk("OBUC", {1, 1}), Chunk("OBMI", Floats({-1, -2, -3, -4})), Chunk("OBMA", Floats({4, 5, 6}))}),
       false, zero, {4, 5, 6}},
      {"a shorter one fills what it holds", Chunk("OBMI", Floats({-1})), false, {-1, 0, 0}, zero},
      {"a chunk cut off by the end", Join({Chunk("OBUC", {1}), Bytes{'O', 'B', 'M', 'I', 12, 0, 0, 0, 1, 2}}), true,
       zero, zero},
      {"a size past the end", Bytes{'O', 'B', 'U', 'C', 0xFF, 0xFF, 0xFF, 0x7F, 1}, false, zero, zero},
      {"a wrong tag", Chunk("OBXX", {1}), false, zero, zero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vrc_DX8_ObjectChannel* object = NewObject();
    const Bytes record = ObjectRecord(c.own);
    std::vector<char> bytes(record.begin(), record.end());
    NvkFileLoader loader(&engine);
    loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
    ASSERT_TRUE(object->LoadChannel(loader, &group));
    EXPECT_STREQ(object->GetChannelName(), "O");
    EXPECT_EQ(object->GetUseFullObjectCulling(), c.culling);
    // The stored box is the object box; no mesh replaces it here.
    D3DXVECTOR3 min, max;
    // The object has no surfaces and no matrix, so nothing is gathered and the world box equals
    // the stored box.
    object->GetBoundingBoxMinMax(&min, &max);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
  }
}

TEST_F(ObjectTest, AStoredBoxCullsUntilAMeshGivesOne) {
  Nvk_ChannelGroup group(&engine);
  const Bytes record = ObjectRecord(
      Join({Chunk("OBUC", {1}), Chunk("OBMI", Floats({-1, -1, -9})), Chunk("OBMA", Floats({1, 1, -8}))}));
  Vrc_DX8_ObjectChannel* object = NewObject();
  std::vector<char> bytes(record.begin(), record.end());
  NvkFileLoader loader(&engine);
  loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
  ASSERT_TRUE(object->LoadChannel(loader, &group));
  LoggingSurface* surface = NewSurface("s");
  Vrc_DX8_ObjectDataChannel* mesh = Own(engine.NewMesh());
  surface->SetChild(mesh, 0, 0);
  object->SetChild(surface, -1, 2);
  // The mesh has no vertices and so no box; the stored box from z -9 to -8 is tested and lies
  // behind the camera.
  EXPECT_EQ(Frame(object), Lines{"--"});  // the stored box lies behind the camera
  // Once the mesh has corners in view, its gathered box replaces the stored one and the object is
  // drawn.
  SetCorners(mesh, {-1, -1, 2}, {1, 1, 3});
  EXPECT_EQ(Frame(object), (Lines{"world s z1 zw1", "draw s", "--", "world s z1 zw1"}));
}

TEST_F(ObjectTest, TheTypeRecordAndTheLinks) {
  HMODULE module = LoadLibraryA((std::string(ZELVO_INSTALL_DIR) + "/channels/" + kObjectModule).c_str());
  ASSERT_NE(module, nullptr);
  // The module exports its type record through GetType, checked here without creating a channel.
  auto getType = reinterpret_cast<ChannelType* (*)()>(GetProcAddress(module, "GetType"));
  ASSERT_NE(getType, nullptr);
  const ChannelType* type = getType();
  EXPECT_STREQ(type->name, "DX8 3D Object");
  EXPECT_TRUE(IsEqualGUID(type->typeGuid, kObjectChannelType));
  EXPECT_TRUE(IsEqualGUID(type->baseTypeGuid, kObjectChannelType));
  EXPECT_EQ(type->version, 1);
  EXPECT_EQ(type->interfaceVersion, 25);
  FreeLibrary(module);

  Vrc_DX8_ObjectChannel* object = NewObject();
  EXPECT_STREQ(object->GetChannelName(), "DX8 3D Object");
  // The three children are the two matrix slots and the list's empty tail.
  EXPECT_EQ(object->GetChildCount(), 3);
  EXPECT_EQ(object->GetSurfaceCount(), 0);
  // Matrices take links 0 and 1 only; a surface goes to the list.
  EXPECT_EQ(object->SetChild(NewSurface("s"), 0, 0), -1);
  // A matrix set with no link or slot given goes to slot 0, and a surface set the same way goes to
  // slot 2, the list.
  EXPECT_EQ(object->SetChild(NewMatrix(Translation(0, 0, 0)), -1, -1), 0);
  EXPECT_EQ(object->SetChild(NewSurface("s"), -1, -1), 2);
}

}  // namespace
