// A straightforward inverse DFT of a 64 x 64 field in double precision: the
// reference that the wave field's FFT is checked against.
#pragma once

#include <array>
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "OceanWaveField.h"

namespace ocean_reference {

constexpr int kN = OceanWaveField::kSize;

// x[j] = sum_k X[k] e^{+2 pi i j k / 64}, not divided by 64; `stride` steps
// through the elements of one row or column.
inline void InverseDft64(const std::complex<double>* in, std::complex<double>* out, int stride) {
  // e^{2 pi i m / 64}; j k is taken modulo 64.
  static const std::array<std::complex<double>, kN> turns = [] {
    std::array<std::complex<double>, kN> t{};
    for (int m = 0; m < kN; ++m) t[size_t(m)] = std::polar(1.0, 2.0 * M_PI * m / kN);
    return t;
  }();
  for (int j = 0; j < kN; ++j) {
    std::complex<double> sum = 0.0;
    for (int k = 0; k < kN; ++k) sum += in[k * stride] * turns[size_t((j * k) & (kN - 1))];
    out[j * stride] = sum;
  }
}

// Rows, then columns, as the wave field transforms.
inline std::vector<std::complex<double>> InverseDft2D(const std::vector<OceanComplex>& field) {
  std::vector<std::complex<double>> a(field.size());
  for (size_t i = 0; i < field.size(); ++i) a[i] = {field[i].re, field[i].im};
  std::vector<std::complex<double>> b(field.size());
  for (int row = 0; row < kN; ++row) InverseDft64(&a[row * kN], &b[row * kN], 1);
  for (int column = 0; column < kN; ++column) InverseDft64(&b[column], &a[column], kN);
  return a;
}

// Largest |fft - reference| against the largest |reference|.
inline double RelativeError(const std::vector<OceanComplex>& fft, const std::vector<std::complex<double>>& reference) {
  double error = 0.0;
  double scale = 0.0;
  for (size_t i = 0; i < fft.size(); ++i) {
    error = std::max(error, std::abs(std::complex<double>(fft[i].re, fft[i].im) - reference[i]));
    scale = std::max(scale, std::abs(reference[i]));
  }
  return scale > 0.0 ? error / scale : error;
}

}  // namespace ocean_reference
