// Two of the engine's exports and nothing else.
extern "C" {
__attribute__((visibility("default"))) void FPDF_InitLibrary() {}
__attribute__((visibility("default"))) unsigned long FPDF_GetLastError() { return 0; }
}
