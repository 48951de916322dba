/*
 * The renderer's shader interface, as far as quilt's shader library uses it:
 * basic types, the render state, the shader record, the user-pointer query,
 * the memory functions and the message functions.
 *
 * This is quilt's own header for building and testing without the renderer.
 * Every name it declares is the renderer's, with the renderer's types and
 * parameter lists, so that a shader that builds against it builds against the
 * renderer's own header. The records hold only the fields a shader reads,
 * and their layout is our own.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* ---- exports ------------------------------------------------------------- */

#ifdef _WIN32
#define DLLEXPORT __declspec(dllexport)
#else
#define DLLEXPORT
#endif

/* ---- basic types -------------------------------------------------------- */

typedef enum { miFALSE = 0, miTRUE = 1 } miBoolean;

typedef signed char miSint1;
typedef unsigned char miUint1;
typedef short miSint2;
typedef unsigned short miUint2;
typedef int miSint4;
typedef unsigned int miUint4;
typedef unsigned int miUint;
typedef int miInteger;
typedef float miScalar;

typedef miUint miTag; /* database tag */
#define miNULLTAG 0

typedef struct miColor {
  miScalar r, g, b, a;
} miColor;

typedef struct miVector {
  miScalar x, y, z;
} miVector;

/* ---- the shader being called -------------------------------------------- */

/*
 * The renderer's record of the shader instance it is calling. When
 * ghost_offs is not 0, each parameter has a 32-bit supply word ghost_offs
 * bytes past the parameter's own address; a word other than 0 and -2 means
 * another shader supplies the value, which mi_phen_eval then returns.
 */
typedef struct miFunction {
  int ghost_offs; /* offset to the supply words, or 0 */
} miFunction;

/* ---- render state ------------------------------------------------------- */

typedef struct miState {
  miFunction* shader; /* the shader being called */
  miVector* tex_list; /* texture coordinates; null when the object has none */
  int thread;         /* the render thread calling */
} miState;

/* ---- queries ------------------------------------------------------------- */

typedef enum {
  miQ_FUNC_USERPTR = 51 /* result: void**, the current instance's user-pointer slot */
} miQ_type;

/* The fixed arguments are the query, the state, a tag (0 for none) and the
   address of the result; some queries take more. */
miBoolean mi_query(const miQ_type query, struct miState* const state, miUint tag,
                   void* const result, ...);

/* The address of a parameter's current value, for a parameter that another
   shader supplies. */
void* mi_phen_eval(miState* state, void* parameter);

/* ---- database ------------------------------------------------------------ */

/* The data behind a tag (for a string, its terminated text), pinned until
   mi_db_unpin. */
void* mi_db_access(const miTag tag);
void mi_db_unpin(const miTag tag);

/* ---- memory -------------------------------------------------------------- */

/* Blocks are tagged with the calling source file and line. */
void* mi_mem_int_allocate(const char* const file, const int line, const int size);
void mi_mem_int_release(const char* const file, const int line, void* const block);

#define mi_mem_allocate(s) mi_mem_int_allocate(__FILE__, __LINE__, (s))
#define mi_mem_release(m) mi_mem_int_release(__FILE__, __LINE__, (m))

/* ---- messages ------------------------------------------------------------ */

/* printf-style. mi_fatal may return: the caller still cleans up. */
void mi_info(const char* const format, ...);
void mi_error(const char* const format, ...);
void mi_fatal(const char* const format, ...);

#ifdef __cplusplus
}
#endif
