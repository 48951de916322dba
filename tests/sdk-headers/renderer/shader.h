/*
 * A second renderer shader header, independent of platform/renderer: it
 * declares what the renderer's own header is known to declare for the names
 * the shader library uses, and nothing more. Records carry only the fields a
 * shader reads. The sdk_headers tests compile the shader library against it.
 */
#pragma once

#ifdef _WIN32
#define DLLEXPORT __declspec(dllexport)
#else
#define DLLEXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { miFALSE = 0, miTRUE = 1 } miBoolean;
typedef int miInteger;
typedef signed char miSint1;
typedef unsigned char miUint1;
typedef short miSint2;
typedef unsigned short miUint2;
typedef int miSint4;
typedef unsigned int miUint4;
typedef unsigned int miUint;
typedef float miScalar;
typedef miUint miTag;
#define miNULLTAG 0

typedef struct miColor {
  miScalar r, g, b, a;
} miColor;
typedef struct miVector {
  miScalar x, y, z;
} miVector;

typedef struct miFunction {
  int ghost_offs; /* offset to tag ghost, or 0 */
} miFunction;

typedef struct miState {
  miVector* tex_list;
  struct miFunction* shader;
} miState;

typedef enum { miQ_FUNC_USERPTR = 51 } miQ_type;

miBoolean mi_query(const miQ_type, struct miState* const, miUint, void* const, ...);
void* mi_phen_eval(miState*, void*);
void* mi_db_access(const miTag);
void mi_db_unpin(const miTag);

void* mi_mem_int_allocate(const char* const file, const int line, const int size);
void mi_mem_int_release(const char* const file, const int line, void* const mem);
#define mi_mem_allocate(s) mi_mem_int_allocate(__FILE__, __LINE__, s)
#define mi_mem_release(m) mi_mem_int_release(__FILE__, __LINE__, m)

void mi_info(const char* const, ...);
void mi_error(const char* const, ...);
void mi_fatal(const char* const, ...);

#ifdef __cplusplus
}
#endif
