// The network connection channel module, "4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Nvk_Channel.h"
#include "Vrc_Export.h"

namespace {

// {4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E}
constexpr GUID kNetConnectionChannelType = {0x4B61CA2D, 0x7C39, 0x9413,
                                            {0xEA, 0x30, 0x40, 0xA1, 0xD0, 0xD6, 0xBC, 0x0E}};

// The class has no overrides, so every behaviour comes from Nvk_Channel. The anonymous namespace
// keeps it inside the module.
class Vrc_NetConnection : public Nvk_Channel {};

}  // namespace

// The connection type serves as both the type and the base type.
ZELVO_CHANNEL_MODULE(Vrc_NetConnection, "Network Connection",
                     kNetConnectionChannelType, kNetConnectionChannelType)
