/* Export and linkage markers shared by every public header of libmerix. */
#ifndef MERIX_API_H
#define MERIX_API_H

#if defined(MERIX_BUILD)
#define MERIX_API __attribute__((visibility("default")))
#else
#define MERIX_API
#endif

#ifdef __cplusplus
#define MERIX_BEGIN_DECLS extern "C" {
#define MERIX_END_DECLS }
#else
#define MERIX_BEGIN_DECLS
#define MERIX_END_DECLS
#endif

#endif
