// Shader tokens from assembly text through D3DX, for the layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3dx8core.h"

// The tokens, or none (with a test failure carrying D3DX's errors).
inline std::vector<DWORD> AssembleShader(const std::string& text, DWORD flags = 0) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXAssembleShader(text.data(), UINT(text.size()), flags, nullptr, &code, &errors);
  std::string message;
  if (errors) {
    message.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    errors->Release();
  }
  EXPECT_EQ(hr, D3D_OK) << text << "\n" << message;
  std::vector<DWORD> tokens;
  if (code) {
    const auto* p = static_cast<const DWORD*>(code->GetBufferPointer());
    tokens.assign(p, p + code->GetBufferSize() / 4);
    code->Release();
  }
  return tokens;
}
