// The ocean's statistical wave field: a random spectrum shaped by the Phillips
// spectrum, advanced in time with the deep-water dispersion relation and turned
// into a 64 x 64 height, displacement and slope field by inverse FFTs. The patch
// has side length 1 and repeats every 64 samples in both directions.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// MT19937 as the wave field seeds it: word 0 = seed | 1, word i = word i-1 *
// 69069. Lives only while a spectrum is drawn.
class MersenneTwister {
 public:
  static constexpr int kWords = 624;

  explicit MersenneTwister(uint32_t seed);
  uint32_t Next();
  // word * 2^-32, in [0, 1).
  double Uniform() { return Next() * (1.0 / 4294967296.0); }
  // Marsaglia's polar method; the second value of the pair is dropped.
  double Gaussian(double mean, double deviation);
  const std::array<uint32_t, kWords>& State() const { return state_; }

 private:
  void Regenerate();

  std::array<uint32_t, kWords> state_{};
  int index_ = kWords;  // the first draw regenerates the state
};

struct OceanComplex {
  float re = 0.0f;
  float im = 0.0f;
};

class OceanWaveField {
 public:
  static constexpr int kSize = 64;            // samples per side of the field
  static constexpr int kSpectrumSide = 65;    // h0 covers m, n in [-32, 32]
  static constexpr uint32_t kSeed = 4357;
  static constexpr float kPi = 3.1415927f;
  static constexpr float kGravity = 9.81f;
  static constexpr float kMinWaveNumber = 1e-8f;

  // Default parameters of the ocean effect.
  static constexpr float kDefaultWindDirection = 1.5707964f;
  static constexpr float kDefaultWindSpeed = 16.0f;
  static constexpr float kDefaultWaveHeight = 256.0f;
  static constexpr float kDefaultWindInfluence = 2.0f;
  static constexpr float kDefaultChoppiness = 0.015f;
  static constexpr float kDefaultSmallWaveFactor = 0.00005f;

  OceanWaveField();
  virtual ~OceanWaveField() = default;

  // Stores the parameters and draws the spectrum h0 anew with `seed`; also the
  // per-wave-vector angular frequency and 1 / |k|.
  void Rebuild(uint32_t seed, float windDirection, float windSpeed, float waveHeight, float windInfluence,
               float choppiness, float smallWaveFactor);
  // The height, displacement and slope fields at time t.
  void Update(float t);

  // (i, j) = (column, row); both wrap at 64.
  float Height(int i, int j) const { return H_[Cell(i, j)].re; }
  float DisplacementX(int i, int j) const { return D_[Cell(i, j)].re * choppiness_; }
  float DisplacementZ(int i, int j) const { return D_[Cell(i, j)].im * choppiness_; }
  float SlopeX(int i, int j) const { return S_[Cell(i, j)].re; }
  float SlopeZ(int i, int j) const { return S_[Cell(i, j)].im; }

  // h0 at wave vector (m, n), m, n in [-32, 32].
  const OceanComplex& Spectrum(int m, int n) const { return h0_[(m + 32) * kSpectrumSide + (n + 32)]; }
  // The raw fields after Update (the imaginary part of H included).
  const std::vector<OceanComplex>& HeightField() const { return H_; }
  const std::vector<OceanComplex>& DisplacementField() const { return D_; }
  const std::vector<OceanComplex>& SlopeField() const { return S_; }

  // The three spectra at time t, before any transform (for checking the transform).
  void Spectra(float t, std::vector<OceanComplex>& H, std::vector<OceanComplex>& D,
               std::vector<OceanComplex>& S) const;

  // The in-place 64-point inverse transform (exponent sign +, not divided by 64).
  static void InverseTransform64(float* re, float* im);
  // The two-dimensional one: every row, then every column, of a 64 x 64 array.
  static void InverseTransform2D(std::vector<OceanComplex>& field);

 private:
  static int Cell(int i, int j) { return (j & (kSize - 1)) * kSize + (i & (kSize - 1)); }

  std::vector<OceanComplex> h0_;
  std::vector<OceanComplex> H_;
  std::vector<OceanComplex> D_;
  std::vector<OceanComplex> S_;
  std::vector<float> omega_;
  std::vector<float> inverseK_;
  float cosTheta_ = 0.0f;
  float sinTheta_ = 0.0f;
  float windSpeed_ = 0.0f;
  float windLength_ = 0.0f;       // L = V^2 / g, the largest wave from the wind
  float smallWaveLength_ = 0.0f;  // L * l
  float waveHeight_ = 0.0f;
  float windInfluence_ = 0.0f;
  float choppiness_ = 0.0f;
  float smallWaveFactor_ = 0.0f;
};
