// The constants c0 to c14 that the fur and toon programs share: projection,
// light direction, inverse world, (0, 0.5, 1, -1), camera position and world.
#pragma once

#include "d3d8.h"
#include "d3dx8math.h"

// For a skinned source c0-c3 is transpose(view . projection): the bone
// matrices carry the world transform.
void SetShadingConstants(IDirect3DDevice8* d3d, const D3DXMATRIX& world, const D3DXMATRIX& inverseWorld,
                         const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DXVECTOR3& camera,
                         const D3DXVECTOR3& light, bool skinned);
