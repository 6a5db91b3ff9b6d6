// "DINPUT.DLL": present so that DirectInput counts as installed. This system
// reads input through SDL, so the stand-in makes no DirectInput objects.
#include "objbase.h"

extern "C" __attribute__((visibility("default"))) HRESULT DirectInputCreateA(HINSTANCE, DWORD, void** object,
                                                                            IUnknown*) {
  if (object != nullptr) *object = nullptr;
  return E_NOTIMPL;
}
