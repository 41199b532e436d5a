// An empty library that only stands in for pdfium.dll in the version tests.
extern "C" __declspec(dllexport) int fake_pdfium_marker() { return 1; }
