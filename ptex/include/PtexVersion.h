#pragma once

// Version of the Ptex API this library provides, and of the files it reads and writes.
#define PtexAPIVersion 4
#define PtexFileMajorVersion 1
#define PtexFileMinorVersion 4
#define PtexLibraryMajorVersion 2
#define PtexLibraryMinorVersion 4

#define PTEX_NAMESPACE Ptex

// Everything lives in an inner namespace named after the library version, so that
// two library versions linked into one process do not clash at link level; the outer
// namespace pulls it in, so source code only ever writes Ptex::Name.
#define PTEX_VERSION_CAT3_(a, b, c) a##b##c
#define PTEX_VERSION_CAT3(a, b, c) PTEX_VERSION_CAT3_(a, b, c)
#define PTEX_VERSION_CAT5_(a, b, c, d, e) a##b##c##d##e
#define PTEX_VERSION_CAT5(a, b, c, d, e) PTEX_VERSION_CAT5_(a, b, c, d, e)

#ifdef PTEX_VENDOR
#define PTEX_INNER_NAMESPACE                                                \
  PTEX_VERSION_CAT5(v, PtexLibraryMajorVersion, _, PtexLibraryMinorVersion, \
                    PTEX_VERSION_CAT3(_, PTEX_VENDOR, ))
#else
#define PTEX_INNER_NAMESPACE \
  PTEX_VERSION_CAT3(v, PtexLibraryMajorVersion, PTEX_VERSION_CAT3(_, PtexLibraryMinorVersion, ))
#endif

#define PTEX_NAMESPACE_BEGIN \
  namespace PTEX_NAMESPACE { \
  namespace PTEX_INNER_NAMESPACE {

#define PTEX_NAMESPACE_END              \
  }                                     \
  using namespace PTEX_INNER_NAMESPACE; \
  }
