// The fixed-function texture stages of a draw that uses D3DTOP_BUMPENVMAP or
// D3DTOP_BUMPENVMAPLUMINANCE, written as a ps.1.1 program, so that the pixel
// shader translation carries out the bump lookup: the bump stage N samples
// its map (tex tN) and stage N + 1 samples through it (texbem/texbeml), with
// stage N's BUMPENVMAT states. Internal to the layer.
#pragma once

#include <array>

#include "shader_tokens.h"
#include "state_core.h"

namespace zelvo::d3d8 {

// Whether a stage before the first disabled one uses a bump operation.
bool UsesFixedBump(const StateValues& s);

// The program of stages 0..3; false when they use what a ps.1.1 program
// cannot express (PREMODULATE; D3DTA_TEMP; a bump stage last, past stage 2
// or followed by another; an argument that would need two modifiers, such
// as a complemented argument biased, signed or complemented again; a fifth
// stage).
// bumpStages[n]: the stage whose bump states stage n's lookup takes.
bool FixedBumpProgram(const StateValues& s, d3d8shader::ShaderProgram& program, std::array<uint8_t, 4>& bumpStages);

}  // namespace zelvo::d3d8
