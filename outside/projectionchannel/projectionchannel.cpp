// The projection channel module, "63C9809D-F615-4FED-A77C-B8F071AA3DB0.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_Chunks.h"
#include "Vrc_ProjectionChannel.h"

// The near, far and zoom defaults come from the member initializers, and the identity matrix from
// the base class.
Vrc_ProjectionChannel::Vrc_ProjectionChannel() { SetChannelName("Projection"); }
Vrc_ProjectionChannel::~Vrc_ProjectionChannel() = default;

bool Vrc_ProjectionChannel::SaveChannel(NvkFileSaver& saver) {
  // The matrix record comes first, so "PRJV" follows "MATV"; LoadChannel reads them in the same
  // order.
  if (!Vrc_MatrixChannel::SaveChannel(saver)) return false;
  const float values[3] = {nearPlane, farPlane, zoom};
  vrc_chunks::Write(saver, "PRJV", values, sizeof values);
  return true;
}

bool Vrc_ProjectionChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Vrc_MatrixChannel::LoadChannel(loader, group)) return false;
  // All three values change together, and only when the chunk was read.
  if (float values[3]; vrc_chunks::Read(loader, "PRJV", values, sizeof values)) {
    nearPlane = values[0];
    farPlane = values[1];
    zoom = values[2];
  }
  return true;
}

float Vrc_ProjectionChannel::GetNearPlane() { return nearPlane; }
float Vrc_ProjectionChannel::GetFarPlane() { return farPlane; }
float Vrc_ProjectionChannel::GetZoom() { return zoom; }
// The setters check nothing: a near plane beyond the far plane, or a zoom of 0, is stored as
// given.
void Vrc_ProjectionChannel::SetNearPlane(float distance) { nearPlane = distance; }
void Vrc_ProjectionChannel::SetFarPlane(float distance) { farPlane = distance; }
void Vrc_ProjectionChannel::SetZoom(float value) { zoom = value; }

// The base type is the matrix type, so IsOfType accepts this channel wherever a matrix channel is
// linked.
ZELVO_CHANNEL_MODULE(Vrc_ProjectionChannel, "Projection", kProjectionChannelType, kMatrixChannelType)
