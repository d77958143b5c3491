#pragma once
// Export marker of the setup class library. Portable classes use it too: on Linux it is empty.
#if defined(_WIN32) && defined(TACKLE_BUILD)
#define TACKLE_API __declspec(dllexport)
#elif defined(_WIN32)
#define TACKLE_API __declspec(dllimport)
#else
#define TACKLE_API
#endif
