// D3DX math against values worked out by hand from the documented formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "d3dx8.h"

namespace {

constexpr float kEps = 1e-5f;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float eps = kEps) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(expected.m[r][c], actual.m[r][c], eps) << "element _" << r + 1 << c + 1;
}

void ExpectVectorNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float eps = kEps) {
  EXPECT_NEAR(expected.x, actual.x, eps);
  EXPECT_NEAR(expected.y, actual.y, eps);
  EXPECT_NEAR(expected.z, actual.z, eps);
}

void ExpectVectorNear(const D3DXVECTOR4& expected, const D3DXVECTOR4& actual, float eps = kEps) {
  EXPECT_NEAR(expected.x, actual.x, eps);
  EXPECT_NEAR(expected.y, actual.y, eps);
  EXPECT_NEAR(expected.z, actual.z, eps);
  EXPECT_NEAR(expected.w, actual.w, eps);
}

const D3DXMATRIX kA(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
const D3DXMATRIX kB(2, 0, -1, 3, 1, 4, 0, -2, 0, 1, 5, 1, -3, 2, 1, 0);  // determinant 255
const D3DXMATRIX kAB(-8, 19, 18, 2, -8, 47, 38, 10, -8, 75, 58, 18, -8, 103, 78, 26);
const D3DXMATRIX kBA(32, 36, 40, 44, -5, -2, 1, 4, 63, 70, 77, 84, 16, 16, 16, 16);

// Determinant -2, so that the inverse is exact in float.
const D3DXMATRIX kM(3, 3, -3, -1, -2, -2, -3, 1, 3, -3, -2, -2, 3, -1, 3, -2);
const D3DXMATRIX kMInverse(9.5f, 26.5f, -16.5f, 25, -2.5f, -7.5f, 4.5f, -7, 1, 3, -2, 3, 17, 48, -30, 45);

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  return *D3DXMatrixIdentity(&m);
}

TEST(D3dxMatrix, MultiplyAppliesTheLeftMatrixFirst) {
  D3DXMATRIX out;
  EXPECT_EQ(&out, D3DXMatrixMultiply(&out, &kA, &kB));
  EXPECT_EQ(kAB, out);
  D3DXMatrixMultiply(&out, &kB, &kA);
  EXPECT_EQ(kBA, out);
  EXPECT_EQ(kAB, kA * kB);

  // A point moved by T then scaled by S: ((1, 1, 1) + (1, 2, 3)) * 2.
  D3DXMATRIX t, s;
  D3DXMatrixTranslation(&t, 1, 2, 3);
  D3DXMatrixScaling(&s, 2, 2, 2);
  const D3DXMATRIX ts = t * s;
  D3DXVECTOR3 p(1, 1, 1);
  D3DXVec3TransformCoord(&p, &p, &ts);
  EXPECT_EQ(D3DXVECTOR3(4, 6, 8), p);
}

TEST(D3dxMatrix, MultiplyIntoEitherInput) {
  D3DXMATRIX a = kA, b = kB;
  D3DXMatrixMultiply(&a, &a, &b);
  EXPECT_EQ(kAB, a);

  a = kA;
  D3DXMatrixMultiply(&b, &a, &b);
  EXPECT_EQ(kAB, b);

  a = kA;
  a *= kB;
  EXPECT_EQ(kAB, a);

  // Both inputs and the output the same matrix: A * A.
  a = kA;
  D3DXMatrixMultiply(&a, &a, &a);
  EXPECT_EQ(D3DXMATRIX(90, 100, 110, 120, 202, 228, 254, 280, 314, 356, 398, 440, 426, 484, 542, 600), a);
}

TEST(D3dxMatrix, InverseOfAKnownMatrix) {
  D3DXMATRIX out;
  float det = 0;
  EXPECT_EQ(&out, D3DXMatrixInverse(&out, &det, &kM));
  EXPECT_FLOAT_EQ(-2.0f, det);
  ExpectMatrixNear(kMInverse, out);

  // The determinant pointer may be NULL.
  EXPECT_EQ(&out, D3DXMatrixInverse(&out, nullptr, &kMInverse));
  ExpectMatrixNear(kM, out, 1e-4f);
}

TEST(D3dxMatrix, InverseTimesMatrixIsIdentity) {
  D3DXMATRIX rx, ry, t, inv;
  D3DXMatrixRotationX(&rx, 0.3f);
  D3DXMatrixRotationY(&ry, -1.2f);
  D3DXMatrixTranslation(&t, 5, -7, 11);
  const D3DXMATRIX cases[] = {kB, rx * ry * t, kM};
  for (const D3DXMATRIX& m : cases) {
    ASSERT_NE(nullptr, D3DXMatrixInverse(&inv, nullptr, &m));
    ExpectMatrixNear(Identity(), m * inv);
    ExpectMatrixNear(Identity(), inv * m);
  }
}

TEST(D3dxMatrix, InverseInPlace) {
  D3DXMATRIX m = kM;
  ASSERT_EQ(&m, D3DXMatrixInverse(&m, nullptr, &m));
  ExpectMatrixNear(kMInverse, m);
}

TEST(D3dxMatrix, SingularInverseReturnsNullAndLeavesTheOutput) {
  const D3DXMATRIX sentinel(7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
  const D3DXMATRIX singular[] = {
      kA,                                                   // rows in arithmetic progression
      D3DXMATRIX(),                                         // all zero
      D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1),  // scaling by 0 on z
      D3DXMATRIX(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0),  // row 2 = 2 * row 1
  };
  for (const D3DXMATRIX& m : singular) {
    D3DXMATRIX out = sentinel;
    float det = 99;
    EXPECT_EQ(nullptr, D3DXMatrixInverse(&out, &det, &m));
    EXPECT_EQ(0.0f, det);
    EXPECT_EQ(0, std::memcmp(&sentinel, &out, sizeof out));
    EXPECT_EQ(nullptr, D3DXMatrixInverse(&out, nullptr, &m));
    EXPECT_EQ(0, std::memcmp(&sentinel, &out, sizeof out));
  }
}

TEST(D3dxMatrix, Transpose) {
  const D3DXMATRIX expected(1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16);
  D3DXMATRIX out;
  EXPECT_EQ(&out, D3DXMatrixTranspose(&out, &kA));
  EXPECT_EQ(expected, out);
  out = kA;
  D3DXMatrixTranspose(&out, &out);
  EXPECT_EQ(expected, out);
}

TEST(D3dxMatrix, ScalingTranslationIdentity) {
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, 2, 3, 4);
  EXPECT_EQ(D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1), m);
  D3DXMatrixTranslation(&m, 5, 6, 7);
  EXPECT_EQ(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1), m);
  EXPECT_FALSE(D3DXMatrixIsIdentity(&m));
  D3DXMatrixIdentity(&m);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&m));
  EXPECT_EQ(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), m);
  EXPECT_EQ(D3DXMATRIX(), D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

// A quarter turn, seen from the positive axis towards the origin, is clockwise
// in a left-handed system.
TEST(D3dxMatrix, QuarterTurnsMapTheUnitVectors) {
  struct Case {
    D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
    D3DXVECTOR3 in, out;
  };
  const Case cases[] = {
      {D3DXMatrixRotationX, {1, 0, 0}, {1, 0, 0}},   {D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
      {D3DXMatrixRotationX, {0, 0, 1}, {0, -1, 0}},  {D3DXMatrixRotationY, {1, 0, 0}, {0, 0, -1}},
      {D3DXMatrixRotationY, {0, 1, 0}, {0, 1, 0}},   {D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
      {D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},   {D3DXMatrixRotationZ, {0, 1, 0}, {-1, 0, 0}},
      {D3DXMatrixRotationZ, {0, 0, 1}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    D3DXMATRIX m;
    EXPECT_EQ(&m, c.rotate(&m, kHalfPi));
    D3DXVECTOR3 v;
    D3DXVec3TransformNormal(&v, &c.in, &m);
    ExpectVectorNear(c.out, v);
    // The negated angle turns back.
    c.rotate(&m, -kHalfPi);
    D3DXVec3TransformNormal(&v, &c.out, &m);
    ExpectVectorNear(c.in, v);
  }
}

TEST(D3dxMatrix, RotationMatrixElements) {
  // cos 0.5 = 0.87758256, sin 0.5 = 0.47942554
  const float c = 0.87758256f, s = 0.47942554f;
  D3DXMATRIX m;
  D3DXMatrixRotationX(&m, 0.5f);
  ExpectMatrixNear(D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1), m);
  D3DXMatrixRotationY(&m, 0.5f);
  ExpectMatrixNear(D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1), m);
  D3DXMatrixRotationZ(&m, 0.5f);
  ExpectMatrixNear(D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), m);
}

TEST(D3dxMatrix, LookAtLH) {
  struct Case {
    D3DXVECTOR3 eye, at, up;
    D3DXMATRIX expected;
  };
  const Case cases[] = {
      // From (0, 0, -5) towards the origin: only the depth moves.
      {{0, 0, -5}, {0, 0, 0}, {0, 1, 0}, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1)},
      // From (2, 3, 4) along +x: x axis (0, 0, -1), y axis (0, 1, 0), z axis (1, 0, 0).
      {{2, 3, 4}, {3, 3, 4}, {0, 1, 0}, D3DXMATRIX(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 4, -3, -2, 1)},
      // An up vector that is not perpendicular to the view and not unit length.
      {{0, 0, 0}, {0, 0, 2}, {0, 3, 3}, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
  };
  for (const Case& c : cases) {
    D3DXMATRIX m;
    EXPECT_EQ(&m, D3DXMatrixLookAtLH(&m, &c.eye, &c.at, &c.up));
    ExpectMatrixNear(c.expected, m);
  }

  // A general view: the eye goes to the origin, the target onto +z at its distance.
  const D3DXVECTOR3 eye(1, 2, 3), at(4, -2, 3), up(0, 1, 0);
  D3DXMATRIX m;
  D3DXMatrixLookAtLH(&m, &eye, &at, &up);
  D3DXVECTOR3 v;
  D3DXVec3TransformCoord(&v, &eye, &m);
  ExpectVectorNear(D3DXVECTOR3(0, 0, 0), v);
  D3DXVec3TransformCoord(&v, &at, &m);
  ExpectVectorNear(D3DXVECTOR3(0, 0, 5), v);
}

TEST(D3dxMatrix, OrthoLH) {
  D3DXMATRIX m;
  EXPECT_EQ(&m, D3DXMatrixOrthoLH(&m, 4, 4, 0.2f, 20));
  ExpectMatrixNear(D3DXMATRIX(0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1 / 19.8f, 0, 0, 0, -0.2f / 19.8f, 1), m);

  D3DXMatrixOrthoLH(&m, 8, 2, 1, 3);
  ExpectMatrixNear(D3DXMATRIX(0.25f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, -0.5f, 1), m);
  // Near plane to depth 0, far plane to depth 1, the edges to +-1.
  D3DXVECTOR3 v(4, -1, 1);
  D3DXVec3TransformCoord(&v, &v, &m);
  ExpectVectorNear(D3DXVECTOR3(1, -1, 0), v);
  v = D3DXVECTOR3(-4, 1, 3);
  D3DXVec3TransformCoord(&v, &v, &m);
  ExpectVectorNear(D3DXVECTOR3(-1, 1, 1), v);
}

TEST(D3dxMatrix, PerspectiveFovLH) {
  // Quarter-turn field of view: cot(pi/4) = 1; aspect 2 halves the x scale.
  D3DXMATRIX m;
  EXPECT_EQ(&m, D3DXMatrixPerspectiveFovLH(&m, kHalfPi, 2, 1, 101));
  ExpectMatrixNear(D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0), m);

  D3DXVECTOR3 v(0, 0, 1);
  D3DXVec3TransformCoord(&v, &v, &m);
  ExpectVectorNear(D3DXVECTOR3(0, 0, 0), v);
  v = D3DXVECTOR3(202, -101, 101);  // a far corner of the frustum
  D3DXVec3TransformCoord(&v, &v, &m);
  ExpectVectorNear(D3DXVECTOR3(1, -1, 1), v);
}

TEST(D3dxVector, TransformCoordDividesByWNormalIgnoresTranslation) {
  // (1, 2, 3, 1) * B = (1, 13, 15, 2); (1, 2, 3, 0) * B = (4, 11, 14, 3).
  const D3DXVECTOR3 v(1, 2, 3);
  D3DXVECTOR3 out;
  EXPECT_EQ(&out, D3DXVec3TransformCoord(&out, &v, &kB));
  EXPECT_EQ(D3DXVECTOR3(0.5f, 6.5f, 7.5f), out);
  EXPECT_EQ(&out, D3DXVec3TransformNormal(&out, &v, &kB));
  EXPECT_EQ(D3DXVECTOR3(4, 11, 14), out);

  D3DXVECTOR4 out4;
  EXPECT_EQ(&out4, D3DXVec3Transform(&out4, &v, &kB));
  EXPECT_EQ(D3DXVECTOR4(1, 13, 15, 2), out4);
  const D3DXVECTOR4 v4(1, 2, 3, 4);
  EXPECT_EQ(&out4, D3DXVec4Transform(&out4, &v4, &kB));
  EXPECT_EQ(D3DXVECTOR4(-8, 19, 18, 2), out4);

  D3DXVECTOR3 inPlace = v;
  D3DXVec3TransformCoord(&inPlace, &inPlace, &kB);
  EXPECT_EQ(D3DXVECTOR3(0.5f, 6.5f, 7.5f), inPlace);
  inPlace = v;
  D3DXVec3TransformNormal(&inPlace, &inPlace, &kB);
  EXPECT_EQ(D3DXVECTOR3(4, 11, 14), inPlace);
  D3DXVECTOR4 inPlace4 = v4;
  D3DXVec4Transform(&inPlace4, &inPlace4, &kB);
  EXPECT_EQ(D3DXVECTOR4(-8, 19, 18, 2), inPlace4);
}

TEST(D3dxVector, Normalize) {
  struct Case3 {
    D3DXVECTOR3 in, out;
  };
  const Case3 cases3[] = {
      {{3, 4, 0}, {0.6f, 0.8f, 0}},
      {{0, 0, -2}, {0, 0, -1}},
      {{1, 2, 2}, {1 / 3.0f, 2 / 3.0f, 2 / 3.0f}},
      {{0, 0, 0}, {0, 0, 0}},  // zero stays zero, not NaN
  };
  for (const Case3& c : cases3) {
    D3DXVECTOR3 out(9, 9, 9);
    EXPECT_EQ(&out, D3DXVec3Normalize(&out, &c.in));
    ExpectVectorNear(c.out, out);
    out = c.in;
    D3DXVec3Normalize(&out, &out);
    ExpectVectorNear(c.out, out);
  }

  struct Case4 {
    D3DXVECTOR4 in, out;
  };
  const Case4 cases4[] = {
      {{1, 2, 2, 4}, {0.2f, 0.4f, 0.4f, 0.8f}},
      {{0, 0, -1, 0}, {0, 0, -1, 0}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case4& c : cases4) {
    D3DXVECTOR4 out(9, 9, 9, 9);
    EXPECT_EQ(&out, D3DXVec4Normalize(&out, &c.in));
    ExpectVectorNear(c.out, out);
    out = c.in;
    D3DXVec4Normalize(&out, &out);
    ExpectVectorNear(c.out, out);
  }
}

TEST(D3dxVector, Helpers) {
  const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
  D3DXVECTOR3 out;
  EXPECT_EQ(D3DXVECTOR3(-3, 6, -3), *D3DXVec3Cross(&out, &a, &b));
  const D3DXVECTOR3 ex(1, 0, 0), ey(0, 1, 0), v34(0, 3, 4);
  EXPECT_EQ(D3DXVECTOR3(0, 0, 1), *D3DXVec3Cross(&out, &ex, &ey));
  EXPECT_EQ(32.0f, D3DXVec3Dot(&a, &b));
  EXPECT_EQ(14.0f, D3DXVec3LengthSq(&a));
  EXPECT_FLOAT_EQ(5.0f, D3DXVec3Length(&v34));
  EXPECT_EQ(D3DXVECTOR3(5, 7, 9), *D3DXVec3Add(&out, &a, &b));
  EXPECT_EQ(D3DXVECTOR3(-3, -3, -3), *D3DXVec3Subtract(&out, &a, &b));
  EXPECT_EQ(D3DXVECTOR3(2, 4, 6), *D3DXVec3Scale(&out, &a, 2));

  EXPECT_EQ(D3DXVECTOR3(5, 7, 9), a + b);
  EXPECT_EQ(D3DXVECTOR3(3, 3, 3), b - a);
  EXPECT_EQ(D3DXVECTOR3(-1, -2, -3), -a);
  EXPECT_EQ(D3DXVECTOR3(2, 4, 6), 2.0f * a);
  EXPECT_EQ(D3DXVECTOR3(2, 2.5f, 3), b / 2);
  D3DXVECTOR3 c = a;
  c += b;
  c -= D3DXVECTOR3(1, 1, 1);
  c *= 2;
  EXPECT_EQ(D3DXVECTOR3(8, 12, 16), c);
  EXPECT_NE(a, b);

  const D3DXVECTOR4 p(1, 2, 3, 4), q(2, 0, 1, -1);
  EXPECT_EQ(1.0f, D3DXVec4Dot(&p, &q));
  EXPECT_FLOAT_EQ(std::sqrt(30.0f), D3DXVec4Length(&p));
  EXPECT_EQ(D3DXVECTOR4(3, 2, 4, 3), p + q);
  EXPECT_EQ(D3DXVECTOR4(-1, 2, 2, 5), p - q);
  EXPECT_EQ(D3DXVECTOR4(0.5f, 1, 1.5f, 2), p / 2);

  // D3DXVECTOR4 from a three-vector and w.
  EXPECT_EQ(D3DXVECTOR4(1, 2, 3, 0), D3DXVECTOR4(a, 0));
}

TEST(D3dxMatrix, Operators) {
  EXPECT_EQ(7.0f, kA(1, 2));
  EXPECT_EQ(&kA._11, static_cast<const float*>(kA));
  EXPECT_EQ(D3DXMATRIX(3, 2, 2, 7, 6, 10, 7, 6, 9, 11, 16, 13, 10, 16, 16, 16), kA + kB);
  EXPECT_EQ(D3DXMATRIX(-1, 2, 4, 1, 4, 2, 7, 10, 9, 9, 6, 11, 16, 12, 14, 16), kA - kB);
  EXPECT_EQ(D3DXMATRIX(2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32), kA * 2.0f);
  EXPECT_EQ(kA * 2.0f, 2.0f * kA);
  EXPECT_EQ(kA, (kA * 2.0f) / 2.0f);
  EXPECT_EQ(kA * -1.0f, -kA);
  D3DXMATRIX m = kA;
  m(3, 3) = 0;
  EXPECT_NE(kA, m);
}

TEST(D3dxPlane, IntersectLine) {
  struct Case {
    D3DXPLANE plane;
    D3DXVECTOR3 v1, v2;
    bool hits;
    D3DXVECTOR3 point;
  };
  const Case cases[] = {
      // z = 2, beyond the segment's end: the infinite line counts.
      {{0, 0, 1, -2}, {1, 1, 0}, {1, 1, 1}, true, {1, 1, 2}},
      // Behind v1.
      {{0, 0, 1, -2}, {1, 1, 5}, {1, 1, 4}, true, {1, 1, 2}},
      // x + y = 2 (not normalised) crossed halfway along the segment.
      {{1, 1, 0, -2}, {0, 0, 0}, {2, 2, 2}, true, {1, 1, 1}},
      // Plane through (1, 2, 3) with normal (0, 2, 0).
      {{0, 2, 0, -4}, {5, -1, 7}, {5, 3, 7}, true, {5, 2, 7}},
      // Parallel, off the plane.
      {{0, 0, 1, -2}, {0, 0, 0}, {1, 0, 0}, false, {}},
      // Parallel, lying in the plane.
      {{0, 0, 1, -2}, {0, 0, 2}, {3, 4, 2}, false, {}},
      // No line at all: both points the same.
      {{0, 0, 1, -2}, {1, 1, 1}, {1, 1, 1}, false, {}},
  };
  for (const Case& c : cases) {
    D3DXVECTOR3 out(9, 9, 9);
    D3DXVECTOR3* r = D3DXPlaneIntersectLine(&out, &c.plane, &c.v1, &c.v2);
    if (c.hits) {
      EXPECT_EQ(&out, r);
      ExpectVectorNear(c.point, out);
      D3DXVECTOR3 v1 = c.v1;  // output aliasing the first point
      D3DXPlaneIntersectLine(&v1, &c.plane, &v1, &c.v2);
      ExpectVectorNear(c.point, v1);
    } else {
      EXPECT_EQ(nullptr, r);
      EXPECT_EQ(D3DXVECTOR3(9, 9, 9), out);
    }
  }
}

TEST(D3dxPlane, FromPointNormalAndDots) {
  const D3DXVECTOR3 point(1, 2, 3), normal(0, 2, 0);
  D3DXPLANE p;
  EXPECT_EQ(&p, D3DXPlaneFromPointNormal(&p, &point, &normal));
  EXPECT_EQ(D3DXPLANE(0, 2, 0, -4), p);
  const D3DXVECTOR3 q(7, 3, -1);
  const D3DXVECTOR4 q4(7, 3, -1, 2);
  EXPECT_EQ(2.0f, D3DXPlaneDotCoord(&p, &q));
  EXPECT_EQ(6.0f, D3DXPlaneDotNormal(&p, &q));
  EXPECT_EQ(-2.0f, D3DXPlaneDot(&p, &q4));

  D3DXPlaneNormalize(&p, &p);
  EXPECT_EQ(D3DXPLANE(0, 1, 0, -2), p);
  const D3DXPLANE tilted(3, 0, 4, 10);
  D3DXPlaneNormalize(&p, &tilted);
  EXPECT_EQ(D3DXPLANE(0.6f, 0, 0.8f, 2), p);
  const D3DXPLANE zero(0, 0, 0, 5);
  D3DXPlaneNormalize(&p, &zero);
  EXPECT_EQ(D3DXPLANE(0, 0, 0, 0), p);
  EXPECT_EQ(D3DXPLANE(-3, 0, -4, -10), -tilted);
}

TEST(D3dxBox, BoundProbe) {
  struct Case {
    D3DXVECTOR3 min, max, pos, dir;
    bool hit;
  };
  const D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
  const Case cases[] = {
      {lo, hi, {-5, 0, 0}, {1, 0, 0}, true},        // straight on
      {lo, hi, {-5, 0, 0}, {-1, 0, 0}, false},      // box behind the ray
      {lo, hi, {5, 0, 0}, {-3, 0, 0}, true},        // from +x, direction not unit
      {lo, hi, {0, 0, 0}, {0, 1, 0}, true},         // starts inside
      {lo, hi, {0.5f, 0.5f, 0.5f}, {-1, -1, -1}, true},  // starts inside, pointing out
      {lo, hi, {-5, 2, 0}, {1, 0, 0}, false},       // passes above, parallel to the y slab
      {lo, hi, {-5, -5, 0}, {1, 1, 0}, true},       // diagonal through the middle
      {lo, hi, {-5, 0, 0}, {1, 0.5f, 0}, false},    // rises past the box before reaching it
      {lo, hi, {-5, 0, 0}, {1, 0.2f, 0}, true},     // rises, but enters through the near face
      {lo, hi, {0, 0, -5}, {0.1f, 0.1f, 1}, true},
      {lo, hi, {0, 0, -5}, {1, 1, 1}, false},
      {{2, 3, 4}, {3, 5, 6}, {0, 0, 0}, {2.5f, 4, 5}, true},  // box away from the origin
      {{2, 3, 4}, {3, 5, 6}, {0, 0, 0}, {2.5f, 4, -5}, false},
      {{2, 3, 4}, {3, 5, 6}, {0, 0, 0}, {-2.5f, -4, -5}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.hit ? TRUE : FALSE, D3DXBoxBoundProbe(&c.min, &c.max, &c.pos, &c.dir))
        << "ray (" << c.pos.x << ", " << c.pos.y << ", " << c.pos.z << ") + t (" << c.dir.x << ", "
        << c.dir.y << ", " << c.dir.z << ")";
  }
}

TEST(D3dxTypes, LayoutMatchesDirect3D) {
  D3DXMATRIX m;
  m._23 = 5;
  m._41 = 6;
  EXPECT_EQ(5.0f, m.m[1][2]);
  EXPECT_EQ(6.0f, static_cast<const float*>(m)[12]);
  D3DXVECTOR3 v(1, 2, 3);
  EXPECT_EQ(3.0f, static_cast<const float*>(v)[2]);
  const float f[4] = {1, 2, 3, 4};
  EXPECT_EQ(D3DXPLANE(1, 2, 3, 4), D3DXPLANE(f));
  EXPECT_EQ(D3DXVECTOR4(1, 2, 3, 4), D3DXVECTOR4(f));
  EXPECT_EQ(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(f));
  EXPECT_EQ(D3DXVECTOR3(), D3DXVECTOR3(0, 0, 0));
}

}  // namespace
