// The mouse picking module, "9B5F3154-D8E1-E818-7930-7D8CF15ABEE2.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "FindDeviceChannel.h"
#include "Vrc_DX8_DetectMouseCollision.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "Vrc_DX8_ObjectChannel.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_SurfaceChannel.h"
#include "Vrc_Links.h"
#include "windows.h"

namespace {

// The only polygon type the triangle search reads; a mesh that reports any other type, such as the
// line and point lists in the tests, gives no hit.
constexpr int kTriangleList = 4;

// Returns the cross product by value so edges and normals can be built inline; the operand order
// sets the sign, and every facing and inside test below relies on it.
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 out;
  D3DXVec3Cross(&out, &a, &b);
  return out;
}

// Transforms a point, divide by w included, to move the ray's points from view space to world
// space and then into the object's space.
D3DXVECTOR3 Point(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

}  // namespace

// Slot 0 takes the 3D object to pick. The input channel and the device are looked up once here; a
// missing one is reported and left null, and every later search checks for that null and finds
// nothing.
Vrc_DX8_DetectMouseCollision::Vrc_DX8_DetectMouseCollision()
    : input(nullptr), device(nullptr), result{}, hit(false) {
  SetChannelName("DX8 DetectMouseCollision");
  SetChildCreationCount(1);
  SetChildCreateType(vrc_links::Numbered(0, "3D Object", "DX8_Object", kObjectChannelType, false), 0);
  Nvk_Channel* unique = engine ? engine->GetUniqueChannel(kDirectInputChannelType, nullptr) : nullptr;
  if (vrc_links::IsOfType(unique, kDirectInputChannelType))
    input = static_cast<Vrc_DX8_DirectInputChannel*>(unique);
  else if (engine)
    engine->error("ERROR USER INPUT NO DX8 INPUT");
  device = FindDeviceChannel(engine);
  if (device == nullptr && engine)
    engine->error("Couldn't initialize Direct Graphics !");
}

Vrc_DX8_DetectMouseCollision::~Vrc_DX8_DetectMouseCollision() = default;

// Declares the channel types this module relies on: the graphics device, the input channel, and
// the value channel type it is registered as.
void Vrc_DX8_DetectMouseCollision::DoDependencyInit(Nvk_List* list) {
  AddChannelGuidDepend(kDirectGraphicsType, list);
  AddChannelGuidDepend(kDirectInputChannelType, list);
  AddChannelGuidDepend(kValueChannelType, list);
}

// hit is cleared before the count check. When the tree count has not moved, no search runs and the
// value of the last search is returned, even if the cursor has moved since.
float Vrc_DX8_DetectMouseCollision::GetFloat() {
  hit = false;
  if (CheckRenderCountFast()) CalculateCollision(false);
  return value;
}

// The value is reset before the child check, so without an object it reads 0. hit is shared with
// CalculateCollisionSurface and stays set across surfaces, so in nearest mode each surface is
// weighed against the best hit of those before it.
void Vrc_DX8_DetectMouseCollision::CalculateCollision(bool nearest) {
  value = 0.0f;
  Nvk_Channel* object = GetChildFast(0);
  if (object == nullptr) return;
  const int count = object->GetChildTypeCount(kSurfaceType);
  hit = false;
  for (int i = 0; i < count; ++i) {
    CalculateCollisionSurface(i, nearest);
    // In first-hit mode one hit settles the value of 1.0; nearest mode goes on through every
    // surface.
    if (hit && !nearest) break;
  }
  if (hit) value = 1.0f;
}

// Polls the input on each call, so each surface is tested against the cursor as it is at that
// moment.
void Vrc_DX8_DetectMouseCollision::CalculateCollisionSurface(int surface, bool nearest) {
  IDirect3DDevice8* d3d = device ? device->GetDirect3dDevice() : nullptr;
  if (input) input->CallChannel();
  const DirectInput* state = input ? input->GetUserInput() : nullptr;
  if (d3d == nullptr || state == nullptr) {
    value = 0.0f;
    return;
  }
  // The input gives screen coordinates; converting them to the present window's client area puts
  // them in the viewport's terms.
  POINT cursor{state->cursorX, state->cursorY};
  // Without a window to convert through, the cursor is taken as it stands.
  if (HWND window = device->GetPresentWindow()) ScreenToClient(window, &cursor);

  D3DXMATRIX projection, view;
  D3DVIEWPORT8 viewport{};
  d3d->GetTransform(D3DTS_PROJECTION, &projection);
  d3d->GetTransform(D3DTS_VIEW, &view);
  d3d->GetViewport(&viewport);
  const float x = static_cast<float>(cursor.x), y = static_cast<float>(cursor.y);
  const float w = static_cast<float>(viewport.Width), h = static_cast<float>(viewport.Height);
  // A cursor exactly on the right or bottom edge still counts. An empty viewport gives no ray,
  // which also keeps the divisions below away from zero.
  if (x < 0 || y < 0 || x > w || y > h || w <= 0 || h <= 0) return;
  // A projection that cannot be divided by gives no ray.
  if (projection._11 == 0 || projection._22 == 0) return;
  // The cursor is mapped to -1 .. 1 with y flipped, then divided by the projection's scale, giving
  // a view-space point at z = 1. For x = 25, y = 75 in a 100 x 100 viewport with _11 = _22 = 1,
  // that point is (-0.5, -0.5, 1).
  const D3DXVECTOR3 onRay((2 * x / w - 1) / projection._11, -(2 * y / h - 1) / projection._22, 1);

  D3DXMATRIX viewInverse;
  if (!D3DXMatrixInverse(&viewInverse, nullptr, &view)) return;
  // The inverse view's fourth row is the eye in world space. The view-space point becomes a second
  // point on the same ray.
  const D3DXVECTOR3 eyeWorld(viewInverse._41, viewInverse._42, viewInverse._43);
  const D3DXVECTOR3 farWorld = Point(onRay, viewInverse);

  Nvk_Channel* child = GetChildFast(0);
  if (!vrc_links::IsOfType(child, kObjectChannelType)) return;
  auto* object = static_cast<Vrc_DX8_ObjectChannel*>(child);
  const D3DXMATRIX world = object->GetObjectMatrix();
  D3DXMATRIX objectInverse;
  // The test runs in the object's own space, so the mesh is read untransformed. A singular object
  // matrix gives no hit.
  if (!D3DXMatrixInverse(&objectInverse, nullptr, &world)) return;
  const D3DXVECTOR3 eye = Point(eyeWorld, objectInverse);
  const D3DXVECTOR3 far = Point(farWorld, objectInverse);
  const D3DXVECTOR3 dir = far - eye;

  Nvk_Channel* surfaceChannel = object->GetChildFromLinkGuid(kSurfaceType, surface);
  Nvk_Channel* meshChannel = surfaceChannel ? surfaceChannel->GetChildFast(0) : nullptr;
  if (!vrc_links::IsOfType(meshChannel, kObjectDataType))
    return;
  auto* mesh = static_cast<Vrc_DX8_ObjectDataChannel*>(meshChannel);
  const D3DXVECTOR3 min = mesh->GetBoundingBoxMin(), max = mesh->GetBoundingBoxMax();
  // A ray that misses the mesh's bounding box skips all of its triangles.
  if (!D3DXBoxBoundProbe(&min, &max, &eye, &dir)) return;
  if (mesh->GetPolygonType() != kTriangleList) return;

  const uint32_t count = mesh->GetIndexCount();
  const auto vertex = [&](uint32_t position) {
    const VertPos p = mesh->GetVertexPosition(mesh->GetIndexes(position));
    return D3DXVECTOR3(p.x, p.y, p.z);
  };
  // t + 2 < count drops one or two trailing indices: seven indices give triangles at 0 and 3 only.
  for (uint32_t t = 0; t + 2 < count; t += 3) {
    const D3DXVECTOR3 v0 = vertex(t), v1 = vertex(t + 1), v2 = vertex(t + 2);
    // Left unnormalised: with legs of 1.5 along y and x, the normal is (0, 0, -2.25), as the
    // result records it.
    const D3DXVECTOR3 n = Cross(v1 - v0, v2 - v0);
    D3DXPLANE plane;
    D3DXPlaneFromPointNormal(&plane, &v0, &n);
    D3DXVECTOR3 at;
    // A line parallel to the triangle's plane has no intersection, so the triangle is skipped.
    if (D3DXPlaneIntersectLine(&at, &plane, &eye, &far) == nullptr) continue;
    if (D3DXVec3Dot(&n, &dir) >= 0) continue;  // back face or edge-on
    // Only hits ahead of the eye: the line through the eye meets planes
    // behind it too.
    const D3DXVECTOR3 ahead = at - eye;
    if (D3DXVec3Dot(&ahead, &dir) <= 0) continue;
    const D3DXVECTOR3 e0 = Cross(v0 - at, v1 - at), e1 = Cross(v1 - at, v2 - at), e2 = Cross(v2 - at, v0 - at);
    // The point is inside when all three edge normals agree in direction with n. A zero product,
    // with the point on an edge or a corner, still counts as a hit.
    if (D3DXVec3Dot(&e0, &n) < 0 || D3DXVec3Dot(&e1, &n) < 0 || D3DXVec3Dot(&e2, &n) < 0) continue;
    if (!nearest) {
      hit = true;
      return;
    }
    const float distance = D3DXVec3LengthSq(&ahead);
    // Strictly less keeps the earlier hit on a tie, so equal distances go to the lower surface
    // index.
    if (!hit || distance < result.distance) {
      result = {at, n, surface, distance};
      hit = true;
    }
  }
}

int Vrc_DX8_DetectMouseCollision::GetSelectedSurface() {
  result = {};
  hit = false;
  CalculateCollision(true);
  return hit ? result.surface : -1;
}

CollisionResult* Vrc_DX8_DetectMouseCollision::Result() { return &result; }

ZELVO_CHANNEL_MODULE(Vrc_DX8_DetectMouseCollision, "DX8 DetectMouseCollision",
                     kDetectMouseCollisionType, kValueChannelType)
