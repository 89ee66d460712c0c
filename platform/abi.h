// Calling convention of the exports and of the host's functions. On the
// 32-bit Windows build it is __stdcall; the native build has one convention
// and the word means nothing there.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define VMRN_STDCALL __stdcall
#else
#define VMRN_STDCALL
#endif
