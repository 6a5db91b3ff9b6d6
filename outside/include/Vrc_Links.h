// Link declarations and type tests shared by the channels that link value,
// vector and matrix channels.
#pragma once

#include <cmath>
#include <cstring>

#include "Nvk_Channel.h"

namespace vrc_links {

// A numbered link: one child of accepted type (its type or base type), made
// by the engine when defaultChild is set, of defaultType when that is given.
inline ChildCreation Numbered(int link, const char* name, const char* typeName, const GUID& type,
                              bool defaultChild, const GUID& defaultType = NVK_NULL_GUID) {
  ChildCreation creation;
  std::strncpy(creation.acceptedType.name, typeName, sizeof creation.acceptedType.name - 1);
  creation.acceptedType.typeGuid = type;
  creation.acceptedType.baseTypeGuid = type;
  creation.requestLink = link;
  creation.createDefaultChild = defaultChild;
  std::strncpy(creation.linkName, name, sizeof creation.linkName - 1);
  creation.defaultChildType = defaultType;
  return creation;
}

// True when channel is of type: its type or its base type is type, the rule
// by which the engine matches a link's accepted type.
inline bool IsOfType(Nvk_Channel* channel, const GUID& type) {
  if (channel == nullptr) return false;
  const ChannelType t = channel->GetChannelType();
  return IsEqualGUID(t.typeGuid, type) || IsEqualGUID(t.baseTypeGuid, type);
}

// channel as the class T of type, or null when it is none (IsOfType).
template <class T>
T* ChannelAs(Nvk_Channel* channel, const GUID& type) {
  return IsOfType(channel, type) ? static_cast<T*>(channel) : nullptr;
}

// A linked value truncated toward zero as an integer (a mode, a type): a
// value outside the integer range or NaN gives fallback instead of an
// undefined conversion.
inline int TruncatedValue(float value, int fallback) {
  return value > -2147483648.0f && value < 2147483648.0f ? static_cast<int>(value) : fallback;
}

}  // namespace vrc_links
