/*
 * The renderer's shader interface, as far as quilt's shader library uses it:
 * basic types, the render state, the shader record, the user-pointer query,
 * the memory functions and the message functions.
 *
 * This is quilt's own header for building and testing without the renderer.
 * A shader written against it uses the renderer's names, so the same source
 * builds against the renderer's SDK. The record layouts are our own: only the
 * fields a shader reads are given.
 */
#ifndef QUILT_RENDERER_SHADER_H
#define QUILT_RENDERER_SHADER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- basic types -------------------------------------------------------- */

typedef int           miBoolean;   /* 32 bits: 0 false, anything else true */
typedef int32_t       miInteger;
typedef uint32_t      miUint;
typedef int32_t       miSint32;
typedef unsigned char miUchar;
typedef float         miScalar;
typedef miUint        miTag;       /* database tag; 0 names nothing */

#define miFALSE 0
#define miTRUE  1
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
 * ghost_flag is 1, each parameter has a 32-bit supply word ghost_offset bytes
 * past the parameter's own address; a word other than 0 and -2 means another
 * shader supplies the value, which mi_phen_eval then returns.
 */
typedef struct miFunction {
    miTag    instance;      /* the shader instance */
    miUchar  ghost_flag;
    miSint32 ghost_offset;
} miFunction;

/* ---- render state ------------------------------------------------------- */

typedef struct miState {
    miFunction* shader;     /* the shader being called */
    miVector*   tex_list;   /* texture coordinates; null when the object has none */
    int         thread;     /* the render thread calling */
} miState;

/* ---- queries ------------------------------------------------------------- */

typedef int miQ_type;

/* result: void**, the address of the current instance's user-pointer slot */
#define miQ_FUNC_USERPTR 51

miBoolean mi_query(miQ_type query, miState* state, miTag tag, void* result);

/* The address of a parameter's current value, for a parameter that another
   shader supplies. */
void* mi_phen_eval(miState* state, void* parameter);

/* ---- database ------------------------------------------------------------ */

/* The data behind a tag (for a string, its terminated text), pinned until
   mi_db_unpin. */
void* mi_db_access(miTag tag);
void  mi_db_unpin(miTag tag);

/* ---- memory -------------------------------------------------------------- */

/* Blocks are tagged with the calling source file and line. */
void* mi_mem_int_allocate(const char* file, int line, size_t size);
void  mi_mem_int_release(const char* file, int line, void* block);

#define mi_mem_allocate(size) mi_mem_int_allocate(__FILE__, __LINE__, (size))
#define mi_mem_release(block) mi_mem_int_release(__FILE__, __LINE__, (block))

/* ---- messages ------------------------------------------------------------ */

/* printf-style. mi_fatal may return: the caller still cleans up. */
void mi_info(const char* format, ...);
void mi_error(const char* format, ...);
void mi_fatal(const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif /* QUILT_RENDERER_SHADER_H */
