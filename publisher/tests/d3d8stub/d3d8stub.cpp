// A "D3D8.DLL" for the probe's tests: the probe only checks that it loads.
extern "C" __attribute__((visibility("default"))) void* Direct3DCreate8(unsigned int) { return nullptr; }
