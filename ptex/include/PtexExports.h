#pragma once

// PTEXAPI marks the symbols the shared library exports.
#if defined(_WIN32) || defined(_WINDOWS) || defined(_MSC_VER)
#ifndef PTEX_STATIC
#ifdef PTEX_EXPORTS
#define PTEXAPI __declspec(dllexport)
#else
#define PTEXAPI __declspec(dllimport)
#endif
#else
#define PTEXAPI
#endif
#else
#ifndef PTEX_STATIC
#define PTEXAPI __attribute__((visibility("default")))
#else
#define PTEXAPI
#endif
#endif
