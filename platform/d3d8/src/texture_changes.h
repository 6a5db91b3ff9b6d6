// A count of the times a texture's pixels went out of step with its OpenGL
// texture (a level written, a dirty rectangle added), in any device: while
// the count holds, no texture has an upload due, and draws need not look.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelvo::d3d8 {

inline std::atomic<uint64_t> gTextureChanges{0};
inline uint64_t TextureChanges() { return gTextureChanges.load(std::memory_order_relaxed); }
inline void NoteTextureChange() { gTextureChanges.fetch_add(1, std::memory_order_relaxed); }

}  // namespace zelvo::d3d8
