// The layer's one door to OpenGL and EGL. libepoxy resolves each entry point,
// extension functions included, through the current context's own lookup at
// its first call, so no function depends on what the GL library happens to
// export. Include it in place of <GL/...> and <EGL/...>, which must not come
// before it.
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>
