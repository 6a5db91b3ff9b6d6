/*
 * FFT ocean field on a 64 x 64 periodic patch. Rebuild draws two Gaussian numbers per wave vector
 * from a seeded MT19937, weights them by a wind-shaped spectrum into h0_, and precomputes
 * frequencies and inverse wave numbers. Update(t) evolves the spectrum to time t into height,
 * slope and displacement spectra, then turns each back into space in place. The same seed and
 * parameters always give the same field.
 */
#include "OceanWaveField.h"

#include <algorithm>
#include <cmath>
#include <utility>

// ---- MT19937 ----

MersenneTwister::MersenneTwister(uint32_t seed) {
  // Setting the low bit makes the first word odd, and odd products stay odd, so the state is never
  // all zero.
  state_[0] = seed | 1u;
  for (int i = 1; i < kWords; ++i) state_[i] = state_[i - 1] * 69069u;
}

void MersenneTwister::Regenerate() {
  constexpr int kMiddle = 397;
  constexpr uint32_t kMatrix = 0x9908B0DFu;
  for (int i = 0; i < kWords; ++i) {
    const uint32_t y = (state_[i] & 0x80000000u) | (state_[(i + 1) % kWords] & 0x7FFFFFFFu);
    state_[i] = state_[(i + kMiddle) % kWords] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
  }
  index_ = 0;
}

uint32_t MersenneTwister::Next() {
  // The state is regenerated once all kWords words are used; the shifts and masks temper each word
  // before it is returned.
  if (index_ >= kWords) Regenerate();
  uint32_t y = state_[index_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

double MersenneTwister::Gaussian(double mean, double deviation) {
  double x1 = 0.0;
  double s = 0.0;
  do {
    x1 = 2.0 * Uniform() - 1.0;
    const double x2 = 2.0 * Uniform() - 1.0;
    s = x1 * x1 + x2 * x2;
  } while (s >= 1.0 || s == 0.0);
  return mean + deviation * x1 * std::sqrt(-2.0 * std::log(s) / s);
}

// ---- wave field ----

namespace {

constexpr int kN = OceanWaveField::kSize;
constexpr int kHalf = kN / 2;

// Masking wraps signed indices into 0 to 63: m = -1 maps to 63 and -32 to 32. This needs the size
// to be a power of two.
int Index(int m, int n) { return (m & (kN - 1)) * kN + (n & (kN - 1)); }

// Wave vector of (m, n): columns n run along x, rows m along z.
struct WaveVector {
  float kx;
  float kz;
  float length;
};

WaveVector WaveVectorOf(int m, int n) {
  const float kx = 2.0f * OceanWaveField::kPi * float(n);
  const float kz = 2.0f * OceanWaveField::kPi * float(m);
  return {kx, kz, std::sqrt(kx * kx + kz * kz)};
}

}  // namespace

OceanWaveField::OceanWaveField()
    : h0_(kSpectrumSide * kSpectrumSide),
      H_(kN * kN),
      D_(kN * kN),
      S_(kN * kN),
      omega_(kN * kN),
      inverseK_(kN * kN) {
  Rebuild(kSeed, kDefaultWindDirection, kDefaultWindSpeed, kDefaultWaveHeight, kDefaultWindInfluence,
          kDefaultChoppiness, kDefaultSmallWaveFactor);
}

void OceanWaveField::Rebuild(uint32_t seed, float windDirection, float windSpeed, float waveHeight,
                             float windInfluence, float choppiness, float smallWaveFactor) {
  cosTheta_ = std::cos(windDirection);
  sinTheta_ = std::sin(windDirection);
  windSpeed_ = windSpeed;
  waveHeight_ = waveHeight;
  windInfluence_ = windInfluence;
  choppiness_ = choppiness;
  smallWaveFactor_ = smallWaveFactor;
  // V^2 / g for the wind speed; the spectrum's last exponential term damps waves shorter than
  // windLength_ times the factor.
  windLength_ = windSpeed * windSpeed / kGravity;
  smallWaveLength_ = windLength_ * smallWaveFactor;

  MersenneTwister random(seed);
  for (int m = -kHalf; m <= kHalf; ++m) {
    for (int n = -kHalf; n <= kHalf; ++n) {
      // Both draws happen for every pair in this order, so changing the loops changes the field
      // for a given seed.
      const float xi1 = float(random.Gaussian(0.0, 1.0));
      const float xi2 = float(random.Gaussian(0.0, 1.0));
      const WaveVector k = WaveVectorOf(m, n);
      const float length = std::max(k.length, kMinWaveNumber);
      // Cosine of the angle between the wave vector and the wind direction (cos, sin) in x and z;
      // the clamp above keeps k = 0 from dividing by zero.
      const float c = (k.kz * sinTheta_ + k.kx * cosTheta_) / length;
      const float kL = length * windLength_;
      const float kl = length * smallWaveLength_;
      // |c|^p rather than c^p: equal for even p, and real for waves against
      // the wind with any other p.
      float p = waveHeight_ * std::pow(std::fabs(c), windInfluence_) * std::exp(-1.0f / (kL * kL) - kl * kl) /
                (length * length * length * length);
      // A negative wave height or an overflowing spectrum has no real
      // amplitude; such a wave is left out rather than poisoning the field.
      if (!std::isfinite(p) || p < 0.0f) p = 0.0f;
      // The amplitude is sqrt(p / 2) on both draws. h0_ spans -32 to 32, one more than the
      // transforms use, so each used index's negation has an entry.
      const float a = std::sqrt(p) / std::sqrt(2.0f);
      h0_[(m + kHalf) * kSpectrumSide + (n + kHalf)] = {xi2 * a, xi1 * a};
    }
  }

  for (int m = -kHalf; m < kHalf; ++m) {
    for (int n = -kHalf; n < kHalf; ++n) {
      const WaveVector k = WaveVectorOf(m, n);
      inverseK_[Index(m, n)] = 1.0f / std::max(k.length, kMinWaveNumber);
      // omega = sqrt(g k) uses the unclamped length, so the constant term has zero frequency.
      omega_[Index(m, n)] = std::sqrt(kGravity * k.length);
    }
  }
}

void OceanWaveField::Spectra(float t, std::vector<OceanComplex>& H, std::vector<OceanComplex>& D,
                             std::vector<OceanComplex>& S) const {
  H.resize(kN * kN);
  D.resize(kN * kN);
  S.resize(kN * kN);
  for (int m = -kHalf; m < kHalf; ++m) {
    for (int n = -kHalf; n < kHalf; ++n) {
      const int at = Index(m, n);
      const OceanComplex h = Spectrum(m, n);
      const OceanComplex hm = Spectrum(-m, -n);
      const float c = std::cos(omega_[at] * t);
      const float s = std::sin(omega_[at] * t);
      // h e^{iwt} + conj(h(-k)) e^{-iwt}
      const OceanComplex ht{(h.re + hm.re) * c - (h.im + hm.im) * s, (h.re - hm.re) * s + (h.im - hm.im) * c};
      H[at] = ht;

      const WaveVector k = WaveVectorOf(m, n);
      // i kx H + i (i kz H): the x slope in the real part, the z slope in the imaginary part.
      S[at] = {-k.kx * ht.im - k.kz * ht.re, k.kx * ht.re - k.kz * ht.im};
      const float kx = k.kx * inverseK_[at];
      const float kz = k.kz * inverseK_[at];
      // -i kx' H + i (-i kz' H), packed the same way.
      D[at] = {kx * ht.im + kz * ht.re, kz * ht.im - kx * ht.re};
    }
  }
}

void OceanWaveField::Update(float t) {
  Spectra(t, H_, D_, S_);
  InverseTransform2D(H_);
  InverseTransform2D(S_);
  InverseTransform2D(D_);
}

// In-place radix-2 transform of 64 points with the positive exponent and no 1/64 scale.
void OceanWaveField::InverseTransform64(float* re, float* im) {
  constexpr int kLevels = 6;
  // Bit-reversal permutation.
  for (int i = 0, j = 0; i < kN - 1; ++i) {
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
    int bit = kN >> 1;
    while (bit <= j) {
      j -= bit;
      bit >>= 1;
    }
    j += bit;
  }
  // Butterflies; (c1, c2) is the stage's unit step e^{+i pi / span}, from the
  // half-angle recurrence.
  float c1 = -1.0f;
  float c2 = 0.0f;
  // span doubles from 1 to 32 over the six levels, and u is the running twiddle e^{i pi j / span}.
  for (int level = 0, span = 1; level < kLevels; ++level, span <<= 1) {
    float u1 = 1.0f;
    float u2 = 0.0f;
    for (int j = 0; j < span; ++j) {
      for (int i = j; i < kN; i += span << 1) {
        const int k = i + span;
        const float t1 = u1 * re[k] - u2 * im[k];
        const float t2 = u1 * im[k] + u2 * re[k];
        re[k] = re[i] - t1;
        im[k] = im[i] - t2;
        re[i] += t1;
        im[i] += t2;
      }
      const float z = u1 * c1 - u2 * c2;
      u2 = u1 * c2 + u2 * c1;
      u1 = z;
    }
    // Half-angle step: the angle goes from pi (cos -1, span 1) to pi/2 (cos 0, sine 1, span 2),
    // then pi/4, with the sine kept positive.
    c2 = std::sqrt((1.0f - c1) / 2.0f);
    c1 = std::sqrt((1.0f + c1) / 2.0f);
  }
}

// Rows first, then columns, each through a 64-point scratch copy whose result replaces the field.
void OceanWaveField::InverseTransform2D(std::vector<OceanComplex>& field) {
  std::array<float, kN> re{};
  std::array<float, kN> im{};
  for (int row = 0; row < kN; ++row) {
    for (int x = 0; x < kN; ++x) {
      re[x] = field[row * kN + x].re;
      im[x] = field[row * kN + x].im;
    }
    InverseTransform64(re.data(), im.data());
    for (int x = 0; x < kN; ++x) field[row * kN + x] = {re[x], im[x]};
  }
  for (int column = 0; column < kN; ++column) {
    for (int y = 0; y < kN; ++y) {
      re[y] = field[y * kN + column].re;
      im[y] = field[y * kN + column].im;
    }
    InverseTransform64(re.data(), im.data());
    for (int y = 0; y < kN; ++y) field[y * kN + column] = {re[y], im[y]};
  }
}
