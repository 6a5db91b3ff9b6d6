// The text output channel module, "2CCC6C4B-CBB0-2B08-886F-E022FACDA322.dll".
#include <cmath>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "FontTexture.h"
#include "NvkChunkReader.h"
#include "Vrc_Chunks.h"
#include "Vrc_DX8_TextOutChannel.h"
#include "Vrc_Links.h"
#include "Vrc_StringChannel.h"
#include "Vrc_VectorChannel.h"

namespace {

// The colour of every draw that gives none, and the alpha kept by colours from the colour link.
constexpr DWORD kOpaqueBlack = 0xFF000000u;
// The font name chunk is read into a buffer of a file path's size.
constexpr uint32_t kFontNameBuffer = 260;
// Written when the font name is null or empty.
constexpr char kNoName[] = "Noname";

// The type and the base type are the same GUID. The name is copied into a fixed array, so callers
// pass short literals.
ChannelType TypeOf(const char* name, const GUID& id) {
  ChannelType type;
  std::strcpy(type.name, name);
  type.typeGuid = id;
  type.baseTypeGuid = id;
  return type;
}

using vrc_links::IsOfType;

// component x 255 truncated, its low 8 bits; a value without an integer
// (NaN, beyond the int range) gives 0.
DWORD ColorByte(float component) {
  // For example, 0.5 gives 127.5, truncated to 127 (7F); −0.5 gives −127, whose low byte is 81; 2
  // gives 510, whose low byte is FE.
  const double scaled = std::trunc(double(component) * 255.0);
  // Any comparison with NaN is false, so the negation also sends NaN to 0.
  if (!(std::fabs(scaled) < 2147483648.0)) return 0;
  return DWORD(int64_t(scaled)) & 0xFFu;
}

bool SameText(const char* a, const char* b) {
  // Two nulls are equal and a null is unequal to any text; otherwise the comparison is
  // case-sensitive, so "arial" differs from "Arial".
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

}  // namespace

Vrc_DX8_TextOutChannel::Vrc_DX8_TextOutChannel()
    : font(nullptr), fontReady(false), position{0.0f, 0.0f, 0.0f}, fontSize(8) {
  SetChannelName("DX8 Textout");
  fontName.SetString("Arial");
  SetChildCreationCount(2);
  struct Link {
    int index;
    const char* name;
    ChannelType type;
  } const links[] = {{kTextOutPosLink, "Pos", TypeOf("Value Vector", kVectorChannelType)},
                     {kTextOutTextLink, "Text", TypeOf("Text", kStringChannelType)},
                     {kTextOutColorLink, "Color", TypeOf("Value Vector", kVectorChannelType)}};
  // Each of the three links accepts one channel type and asks for a default child of that type.
  for (const Link& link : links) {
    ChildCreation creation;
    creation.acceptedType = link.type;
    creation.requestLink = link.index;
    creation.createDefaultChild = true;
    std::strcpy(creation.linkName, link.name);
    SetChildCreateType(creation, link.index);
  }
}

Vrc_DX8_TextOutChannel::~Vrc_DX8_TextOutChannel() { delete font; }

// The vector and text channels are other modules' classes, reached through
// their virtual tables only.
void Vrc_DX8_TextOutChannel::CallChannel() {
  // Returns when the channel has already run for this tree count.
  if (!CheckRenderCountFast()) return;
  Nvk_Channel* pos = GetChildFromLinkPosition(kTextOutPosLink, 0);
  D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
  // A missing or wrong-typed position child leaves (0, 0, 0). The position is stored before the
  // text link is checked.
  if (IsOfType(pos, kVectorChannelType)) {
    pos->CallChannel();
    at = static_cast<Vrc_VectorChannel*>(pos)->GetVector();
  }
  position[0] = at.x, position[1] = at.y, position[2] = at.z;

  Nvk_Channel* source = GetChildFromLinkPosition(kTextOutTextLink, 0);
  // Without a text child the channel returns before any draw, so no font is built.
  if (!IsOfType(source, kStringChannelType)) return;
  source->CallChannel();
  text.SetString(static_cast<Vrc_StringChannel*>(source)->GetString());

  DWORD color = kOpaqueBlack;
  if (Nvk_Channel* colour = GetChildFromLinkPosition(kTextOutColorLink, 0); IsOfType(colour, kVectorChannelType)) {
    colour->CallChannel();
    const D3DXVECTOR3 c = static_cast<Vrc_VectorChannel*>(colour)->GetVector();
    // For example, (1, 0.5, 0) gives FF000000 | FF<<16 | 7F<<8 | 00 = 0xFFFF7F00.
    color = kOpaqueBlack | ColorByte(c.x) << 16 | ColorByte(c.y) << 8 | ColorByte(c.z);
  }
  // Only x and y are drawn with; z is only stored.
  DrawTextA(position[0], position[1], color, text.GetString(), 0);
}

bool Vrc_DX8_TextOutChannel::SaveChannel(NvkFileSaver& saver) {
  if (!Vrc_DX8_D3DDeviceUse::SaveChannel(saver)) return false;
  const char* name = fontName.GetString();
  // The name is set on the member directly, not through SetFontName, so a built font is kept; the
  // getter returns "Noname" afterwards.
  if (name == nullptr || *name == '\0') {
    fontName.SetString(kNoName);
    name = kNoName;
  }
  // The length counts the NUL.
  vrc_chunks::Write(saver, "FNTN", name, static_cast<uint32_t>(std::strlen(name) + 1));
  vrc_chunks::Write(saver, "FNTS", &fontSize, sizeof fontSize);
  return true;
}

bool Vrc_DX8_TextOutChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Vrc_DX8_D3DDeviceUse::LoadChannel(loader, group)) return false;
  NvkChunkReader reader(loader);
  // The name is taken only when the whole chunk fits the 260-byte buffer. It goes through
  // SetFontName, so a different name drops the font.
  if (char name[kFontNameBuffer]; reader.Text("FNTN", name, sizeof name) == NvkChunkRead::Copied) SetFontName(name);
  // A size chunk whose length is not four bytes leaves the size as it was.
  if (int32_t size = 0; vrc_chunks::Read(loader, "FNTS", &size, sizeof size)) SetFontSize(size);
  return true;
}

void Vrc_DX8_TextOutChannel::DoDependencyInit(Nvk_List* list) { AddChannelGuidDepend(kD3DDeviceUseType, list); }

void Vrc_DX8_TextOutChannel::InvalidateDeviceObjects() {
  if (font != nullptr) {
    // The draw objects are released before the atlas, and then the font is deleted. Clearing
    // fontReady makes the next CheckDeviceState build a new font; the setters and the device reset
    // come here.
    font->ReleaseDrawObjects();
    font->ReleaseFontAtlas();
    delete font;
  }
  font = nullptr;
  fontReady = false;
}

// The device channel's module is loaded at run time, never linked.
void Vrc_DX8_TextOutChannel::CheckDeviceState() {
  // A built font is kept until InvalidateDeviceObjects clears the flag; otherwise any leftover
  // font is deleted and built again.
  if (fontReady) return;
  delete font;
  font = nullptr;
  IDirect3DDevice8* device = directGraphics_ != nullptr ? directGraphics_->GetDirect3dDevice() : nullptr;
  if (device == nullptr) return;
  // Nothrow new gives null when allocation fails.
  font = new (std::nothrow) FontTexture(fontName.GetString(), fontSize, 0);
  if (font == nullptr) return;
  // On any failure the font is null and fontReady stays false, so the next draw tries again.
  if (FAILED(font->CreateFontAtlas(device)) || FAILED(font->CreateDrawObjects())) {
    delete font;
    font = nullptr;
    return;
  }
  fontReady = true;
}

void Vrc_DX8_TextOutChannel::DrawTextA(float x, float y, const char* value) {
  // Every draw entry point checks the device state first, so the first draw builds the font, and
  // each does nothing while no font can be built.
  CheckDeviceState();
  if (font != nullptr) font->DrawFontText(x, y, kOpaqueBlack, value, 0);
}

void Vrc_DX8_TextOutChannel::DrawTextA(float x, float y, DWORD color, const char* value, DWORD flags) {
  CheckDeviceState();
  if (font != nullptr) font->DrawFontText(x, y, color, value, flags);
}

void Vrc_DX8_TextOutChannel::DrawScaledText(float x, float y, DWORD color, const char* value, float scale) {
  CheckDeviceState();
  // Scaled text is always drawn filtered.
  if (font != nullptr) font->DrawScaledFontText(x, y, scale, color, value, FontTexture::kFiltered);
}

void Vrc_DX8_TextOutChannel::DrawQuickText(float x, float y, const char* value) {
  CheckDeviceState();
  if (font != nullptr) font->DrawQuickFontText(x, y, kOpaqueBlack, value, 0);
}

void Vrc_DX8_TextOutChannel::StartFontDraw() {
  CheckDeviceState();
  if (font != nullptr) font->StartDraw();
}

void Vrc_DX8_TextOutChannel::EndFontDraw() {
  CheckDeviceState();
  if (font != nullptr) font->FinishDraw();
}

void Vrc_DX8_TextOutChannel::SetFontName(const char* name) {
  // An unchanged name keeps the built font.
  if (SameText(name, fontName.GetString())) return;
  fontName.SetString(name);
  InvalidateDeviceObjects();
}

const char* Vrc_DX8_TextOutChannel::GetFontName() { return fontName.GetString(); }

// Any size is stored as given, so that a record loads and saves unchanged;
// the font atlas bounds the size it is built at.
void Vrc_DX8_TextOutChannel::SetFontSize(int size) {
  if (size == fontSize) return;
  fontSize = size;
  InvalidateDeviceObjects();
}

int Vrc_DX8_TextOutChannel::GetFontSize() { return fontSize; }

ZELVO_CHANNEL_MODULE(Vrc_DX8_TextOutChannel, "DX8 Textout", kTextOutChannelType, kTextOutChannelType)
