// The ocean wave field: its random numbers against the standard generator, its
// spectrum against the Phillips spectrum worked out in double precision, its
// transform against a plain inverse DFT, the fields' symmetry and wrapping.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "OceanNaiveDft.h"
#include "OceanWaveField.h"

namespace {

constexpr int kN = OceanWaveField::kSize;

// A seed sequence that hands std::mt19937 the given state words unchanged.
struct StateWords {
  using result_type = uint32_t;
  const std::array<uint32_t, MersenneTwister::kWords>* words;
  template <class It>
  void generate(It begin, It end) const {
    for (size_t i = 0; begin != end; ++begin, ++i) *begin = (*words)[i];
  }
  size_t size() const { return words->size(); }
};

// The standard generator in the state that the wave field seeds with `seed`.
std::mt19937 Oracle(uint32_t seed) {
  std::array<uint32_t, MersenneTwister::kWords> words{};
  words[0] = seed | 1u;
  for (int i = 1; i < MersenneTwister::kWords; ++i) words[i] = words[i - 1] * 69069u;
  StateWords sequence{&words};
  std::mt19937 oracle;
  oracle.seed(sequence);
  return oracle;
}

// Marsaglia's polar method over the standard generator, in double precision.
double OracleGaussian(std::mt19937& g) {
  for (;;) {
    const double x1 = 2.0 * (g() / 4294967296.0) - 1.0;
    const double x2 = 2.0 * (g() / 4294967296.0) - 1.0;
    const double s = x1 * x1 + x2 * x2;
    if (s < 1.0 && s != 0.0) return x1 * std::sqrt(-2.0 * std::log(s) / s);
  }
}

struct Parameters {
  double theta, speed, height, influence, choppiness, smallWave;
};
constexpr Parameters kDefaults{1.5707964, 16, 256, 2, 0.015, 0.00005};

// h0(m, n) worked out in double precision: the draws of every element before
// it, then the Phillips spectrum with |c|^p.
std::complex<double> ExpectedSpectrum(const Parameters& given, int m, int n) {
  // The field takes its parameters as floats.
  const auto f = [](double v) { return double(float(v)); };
  const Parameters q{f(given.theta), f(given.speed), f(given.height), f(given.influence), f(given.choppiness),
                     f(given.smallWave)};
  std::mt19937 g = Oracle(OceanWaveField::kSeed);
  const int skipped = (m + 32) * 65 + (n + 32);
  for (int i = 0; i < skipped; ++i) {
    OracleGaussian(g);
    OracleGaussian(g);
  }
  const double xi1 = OracleGaussian(g);
  const double xi2 = OracleGaussian(g);
  const double kx = 2.0 * M_PI * n;
  const double kz = 2.0 * M_PI * m;
  const double k = std::max(std::sqrt(kx * kx + kz * kz), 1e-8);
  const double c = (kz * std::sin(q.theta) + kx * std::cos(q.theta)) / k;
  const double L = q.speed * q.speed / 9.81;
  const double P = q.height * std::pow(std::fabs(c), q.influence) *
                   std::exp(-1.0 / ((k * L) * (k * L)) - (k * L * q.smallWave) * (k * L * q.smallWave)) / std::pow(k, 4);
  const double a = std::sqrt(P) / std::sqrt(2.0);
  return {float(xi2) * a, float(xi1) * a};
}

void RebuildWith(OceanWaveField& field, const Parameters& q) {
  field.Rebuild(OceanWaveField::kSeed, float(q.theta), float(q.speed), float(q.height), float(q.influence),
                float(q.choppiness), float(q.smallWave));
}

bool AllFinite(const std::vector<OceanComplex>& v) {
  for (const OceanComplex& c : v)
    if (!std::isfinite(c.re) || !std::isfinite(c.im)) return false;
  return true;
}

TEST(OceanWaveFieldTest, GeneratorIsTheStandardMersenneTwisterWithItsSeeding) {
  // Word 0 is the seed with its lowest bit set; an even seed seeds like the odd one above it.
  MersenneTwister even(4356);
  EXPECT_EQ(even.State()[0], 4357u);
  EXPECT_EQ(even.State()[1], 4357u * 69069u);
  for (const uint32_t seed : {4357u, 4356u, 1u, 0xFFFFFFFFu}) {
    MersenneTwister ours(seed);
    std::mt19937 oracle = Oracle(seed);
    // Past the second regeneration of the state.
    for (int i = 0; i < 1500; ++i) ASSERT_EQ(ours.Next(), oracle()) << "seed " << seed << " draw " << i;
  }
}

TEST(OceanWaveFieldTest, GaussianPairsFollowThePolarMethod) {
  MersenneTwister ours(OceanWaveField::kSeed);
  std::mt19937 oracle = Oracle(OceanWaveField::kSeed);
  double sum = 0.0;
  double squares = 0.0;
  constexpr int kDraws = 4000;
  for (int i = 0; i < kDraws; ++i) {
    const double x = ours.Gaussian(0.0, 1.0);
    ASSERT_DOUBLE_EQ(x, OracleGaussian(oracle)) << "draw " << i;
    sum += x;
    squares += x * x;
  }
  EXPECT_NEAR(sum / kDraws, 0.0, 0.05);
  EXPECT_NEAR(squares / kDraws, 1.0, 0.08);
  // Mean and deviation shift and scale the same draw.
  MersenneTwister a(99);
  MersenneTwister b(99);
  EXPECT_DOUBLE_EQ(a.Gaussian(3.0, 2.0), 3.0 + 2.0 * b.Gaussian(0.0, 1.0));
}

TEST(OceanWaveFieldTest, SpectrumIsThePhillipsSpectrumOfTheDraws) {
  constexpr Parameters kAgainstWind{1.0, 20, 100, 1.5, 0.02, 0.001};
  struct Case {
    const Parameters* q;
    int m, n;
  } cases[] = {
      {&kDefaults, 0, 1}, {&kDefaults, 1, 0},    {&kDefaults, 3, -5},       {&kDefaults, -32, -32},
      {&kDefaults, 32, 32}, {&kDefaults, -7, 12}, {&kAgainstWind, -4, -3}, {&kAgainstWind, 2, -9},
  };
  OceanWaveField field;
  for (const Case& c : cases) {
    RebuildWith(field, *c.q);
    const std::complex<double> expected = ExpectedSpectrum(*c.q, c.m, c.n);
    const OceanComplex got = field.Spectrum(c.m, c.n);
    ASSERT_GT(std::abs(expected), 0.0) << c.m << ", " << c.n;
    EXPECT_NEAR(got.re, expected.real(), 2e-5 * std::abs(expected)) << c.m << ", " << c.n;
    EXPECT_NEAR(got.im, expected.imag(), 2e-5 * std::abs(expected)) << c.m << ", " << c.n;
  }
}

TEST(OceanWaveFieldTest, WavesAgainstTheWindStayRealForAnyInfluence) {
  // Wind along +x: (m, n) = (0, -3) runs straight against it (c = -1), (-2, -3) at an angle.
  OceanWaveField field;
  field.Rebuild(OceanWaveField::kSeed, 0.0f, 16.0f, 256.0f, 1.5f, 0.015f, 0.00005f);
  const Parameters q{0.0, 16, 256, 1.5, 0.015, 0.00005};
  for (const auto& [m, n] : {std::pair{0, -3}, std::pair{-2, -3}}) {
    const std::complex<double> expected = ExpectedSpectrum(q, m, n);
    const OceanComplex got = field.Spectrum(m, n);
    EXPECT_GT(std::abs(expected), 0.0);
    EXPECT_NEAR(got.re, expected.real(), 2e-5 * std::abs(expected));
    EXPECT_NEAR(got.im, expected.imag(), 2e-5 * std::abs(expected));
  }
  field.Update(1.25f);
  EXPECT_TRUE(AllFinite(field.HeightField()));
  EXPECT_TRUE(AllFinite(field.DisplacementField()));
  EXPECT_TRUE(AllFinite(field.SlopeField()));
}

TEST(OceanWaveFieldTest, ParametersWithoutARealSpectrumGiveAFlatFiniteSea) {
  // A negative wave height has no real amplitude; no wind at all makes no waves.
  const float cases[][2] = {{-256.0f, 16.0f}, {256.0f, 0.0f}};
  for (const auto& [height, speed] : cases) {
    OceanWaveField field;
    field.Rebuild(OceanWaveField::kSeed, 0.5f, speed, height, 2.0f, 0.015f, 0.00005f);
    field.Update(3.0f);
    EXPECT_TRUE(AllFinite(field.HeightField())) << height << ", " << speed;
    EXPECT_TRUE(AllFinite(field.SlopeField())) << height << ", " << speed;
    EXPECT_EQ(field.Height(5, 9), 0.0f);
  }
}

TEST(OceanWaveFieldTest, ZeroWaveVectorHasNoWave) {
  OceanWaveField field;
  const OceanComplex h = field.Spectrum(0, 0);
  EXPECT_EQ(h.re, 0.0f);
  EXPECT_EQ(h.im, 0.0f);
  std::vector<OceanComplex> H, D, S;
  field.Spectra(2.0f, H, D, S);
  for (const auto* v : {&H, &D, &S}) {
    EXPECT_EQ((*v)[0].re, 0.0f);
    EXPECT_EQ((*v)[0].im, 0.0f);
  }
}

TEST(OceanWaveFieldTest, InverseTransformMatchesTheInverseDft) {
  std::mt19937 g(7);
  std::uniform_real_distribution<float> value(-3.0f, 3.0f);
  // One line: impulses (each gives one pure wave) and random data.
  for (int impulse : {-1, 0, 1, 5, 63}) {
    std::array<float, kN> re{}, im{};
    std::array<std::complex<double>, kN> in{}, expected{};
    for (int k = 0; k < kN; ++k) {
      re[k] = impulse < 0 ? value(g) : float(k == impulse);
      im[k] = impulse < 0 ? value(g) : 0.0f;
      in[k] = {re[k], im[k]};
    }
    ocean_reference::InverseDft64(in.data(), expected.data(), 1);
    OceanWaveField::InverseTransform64(re.data(), im.data());
    double error = 0.0, scale = 0.0;
    for (int j = 0; j < kN; ++j) {
      error = std::max(error, std::abs(std::complex<double>(re[j], im[j]) - expected[j]));
      scale = std::max(scale, std::abs(expected[j]));
    }
    EXPECT_LT(error / scale, 1e-5) << "impulse " << impulse;
  }
  // The whole field, rows then columns, and the wave field's own spectra.
  std::vector<OceanComplex> field(kN * kN);
  for (OceanComplex& c : field) c = {value(g), value(g)};
  const auto expected = ocean_reference::InverseDft2D(field);
  OceanWaveField::InverseTransform2D(field);
  EXPECT_LT(ocean_reference::RelativeError(field, expected), 1e-5);

  OceanWaveField waves;
  std::vector<OceanComplex> H, D, S;
  waves.Spectra(0.75f, H, D, S);
  const auto expectedH = ocean_reference::InverseDft2D(H);
  const auto expectedD = ocean_reference::InverseDft2D(D);
  const auto expectedS = ocean_reference::InverseDft2D(S);
  waves.Update(0.75f);
  EXPECT_LT(ocean_reference::RelativeError(waves.HeightField(), expectedH), 1e-5);
  EXPECT_LT(ocean_reference::RelativeError(waves.DisplacementField(), expectedD), 1e-5);
  EXPECT_LT(ocean_reference::RelativeError(waves.SlopeField(), expectedS), 1e-5);
}

TEST(OceanWaveFieldTest, HeightFieldIsNearlyReal) {
  // Only the unpaired Nyquist row and column leave an imaginary part.
  OceanWaveField field;
  for (float t : {0.0f, 0.5f, 10.0f}) {
    field.Update(t);
    float re = 0.0f, im = 0.0f;
    for (const OceanComplex& c : field.HeightField()) {
      re = std::max(re, std::fabs(c.re));
      im = std::max(im, std::fabs(c.im));
    }
    EXPECT_GT(re, 0.5f) << t;
    EXPECT_LT(im, 0.005f * re) << t;
    if (t == 0.0f) {
      // The default sea at rest: about 0.007 against 2.64.
      EXPECT_NEAR(re, 2.64f, 0.01f);
      EXPECT_NEAR(im, 0.007f, 0.0005f);
    }
  }
}

TEST(OceanWaveFieldTest, StartingSpectrumIsHermitian) {
  OceanWaveField field;
  std::vector<OceanComplex> H, D, S;
  field.Spectra(0.0f, H, D, S);
  for (int m = -31; m < 32; ++m) {
    for (int n = -31; n < 32; ++n) {
      const OceanComplex h = field.Spectrum(m, n);
      const OceanComplex hm = field.Spectrum(-m, -n);
      const OceanComplex a = H[(m & 63) * kN + (n & 63)];
      const OceanComplex b = H[(-m & 63) * kN + (-n & 63)];
      ASSERT_FLOAT_EQ(a.re, h.re + hm.re);
      ASSERT_FLOAT_EQ(a.im, h.im - hm.im);
      ASSERT_FLOAT_EQ(a.re, b.re);
      ASSERT_FLOAT_EQ(a.im, -b.im);
    }
  }
}

TEST(OceanWaveFieldTest, GettersWrapAtSixtyFour) {
  OceanWaveField field;
  field.Update(1.5f);
  const auto& H = field.HeightField();
  const auto& D = field.DisplacementField();
  const auto& S = field.SlopeField();
  struct Case {
    int i, j, column, row;
  } cases[] = {{0, 0, 0, 0}, {64, 0, 0, 0}, {0, 64, 0, 0}, {-1, 5, 63, 5}, {3, -2, 3, 62}, {130, 70, 2, 6}};
  for (const Case& c : cases) {
    const int at = c.row * kN + c.column;
    EXPECT_EQ(field.Height(c.i, c.j), H[at].re) << c.i << ", " << c.j;
    EXPECT_EQ(field.DisplacementX(c.i, c.j), D[at].re * 0.015f);
    EXPECT_EQ(field.DisplacementZ(c.i, c.j), D[at].im * 0.015f);
    EXPECT_EQ(field.SlopeX(c.i, c.j), S[at].re);
    EXPECT_EQ(field.SlopeZ(c.i, c.j), S[at].im);
  }
  // Columns are x, rows z: the field is not its own transpose.
  EXPECT_NE(field.Height(1, 2), field.Height(2, 1));
}

TEST(OceanWaveFieldTest, EqualParametersGiveEqualWaves) {
  OceanWaveField a;
  OceanWaveField b;
  b.Rebuild(OceanWaveField::kSeed, 0.3f, 30.0f, 100.0f, 4.0f, 0.5f, 0.001f);
  EXPECT_NE(a.Spectrum(3, 4).re, b.Spectrum(3, 4).re);
  RebuildWith(b, kDefaults);
  a.Update(2.5f);
  b.Update(2.5f);
  for (int m = -32; m <= 32; ++m)
    for (int n = -32; n <= 32; ++n)
      ASSERT_EQ(std::memcmp(&a.Spectrum(m, n), &b.Spectrum(m, n), sizeof(OceanComplex)), 0);
  EXPECT_EQ(std::memcmp(a.HeightField().data(), b.HeightField().data(), kN * kN * sizeof(OceanComplex)), 0);
  EXPECT_EQ(std::memcmp(a.SlopeField().data(), b.SlopeField().data(), kN * kN * sizeof(OceanComplex)), 0);
}

}  // namespace
