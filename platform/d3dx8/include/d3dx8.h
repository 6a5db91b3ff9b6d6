// D3DX of the port.
#pragma once

#include "d3dx8math.h"
