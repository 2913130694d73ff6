// The code of a language resource library: its version export, which the
// driver checks before it takes the library's string table. The build makes
// test libraries from this file too, with another version or without the
// export (RES_DLL_VERSION, RES_DLL_NO_VERSION).
#include <cstdint>

#ifndef RES_DLL_VERSION
#define RES_DLL_VERSION 0x06000000u
#endif

#if defined(_WIN32)
#define RES_DLL_EXPORT extern "C" __declspec(dllexport)
#else
#define RES_DLL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if !defined(RES_DLL_NO_VERSION)
// The interface version of the library's string identifiers.
RES_DLL_EXPORT uint32_t __attribute__((stdcall)) GetResDllVersion() { return RES_DLL_VERSION; }
#endif
