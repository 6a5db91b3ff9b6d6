// The capabilities the layer reports, which tests may replace.
#pragma once

#include "d3d8.h"

namespace zelvo::d3d8 {

D3DCAPS8 CurrentCaps(UINT adapter, D3DDEVTYPE type);

}  // namespace zelvo::d3d8
