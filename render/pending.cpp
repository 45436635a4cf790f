// Placeholders until the renderer is built; delete when it lands.
#include "render/render.h"
namespace dorvel {
// Each of the 320 bucket heads starts null.
Dim* ycoord[kScreenRows] = {};
FontSlot* fontPath = nullptr;
int maxFontNum = 0;
void FillDim(Dim*, std::int16_t) {}
// Always reports -1 and never writes *out, so a caller must not read out after this call.
int FindDim(std::int16_t, std::int16_t, Dim**) { return -1; }
// Writes nullptr through out, so out itself must point to valid storage.
void GetDim(std::int16_t, std::int16_t, Dim** out) { *out = nullptr; }
void InitDynVar() {}
void FreeDim(Dim*) {}
void FreeDynVar() {}
void ClearField(int, int, int) {}
void FontPathInit(int, const char*, int, int) {}
void FontPathFree() {}
char* Char2Img(int, int) { return nullptr; }
int FontH(int) { return 0; }
int CalcChrWidth(int, int, int) { return 0; }
int CalcStrWidth(const char*, int, int) { return 0; }
int MyDrawString(const char*, int, int, int, int) { return 0; }
void PrintText(int, int, const char*, int, int, int, int, int, int, int) {}
void PrintScrollField(int, int, char*, int, int, int, int, int, int) {}
// Returns text unchanged and leaves *pos as it was.
char* CalcScroll(int, char* text, std::int16_t*, int, int, int, int) { return text; }
void PrintField(int, int, const char*, int, int, int) {}
}  // namespace dorvel
