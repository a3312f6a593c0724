/*
 * tarnwick: recognition of isolated, segmented characters.
 *
 * One public header. A host loads a base dictionary (and optionally a user
 * dictionary), creates a recognizer over it and hands it rectangles of a
 * 1-bit-per-pixel bitmap; each recognition answers a ranked list of 16-bit
 * character codes with scores from 0 to 10000, best first.
 *
 * Conventions
 *  - Functions that create an object return it or NULL.
 *  - The accessors odic_base_num, odic_base_code, odic_user_num and
 *    odic_user_code return a count or a code (-1 or 0 for a bad argument).
 *  - Every other function returns a signed 32-bit status: 0 for success,
 *    otherwise one of the codes below. Nothing is reported through a global
 *    error variable and no C++ exception ever leaves the library.
 *  - The host owns every object it creates and deletes recognizers before the
 *    dictionaries they refer to.
 *  - One call at a time may use a given recognizer. Calls on different
 *    recognizers may run at the same time; creating and deleting recognizers
 *    and deleting dictionaries must be serialized by the host.
 *
 * Bitmaps: one bit per pixel, a set bit is ink, the most significant bit of a
 * byte is the leftmost pixel, rows at increasing addresses.
 */
#ifndef TARNWICK_H
#define TARNWICK_H

#include <stdint.h>

/* Version of this header and of the library built from it (the build reads
 * it from here). */
#define TARNWICK_VERSION_MAJOR 0
#define TARNWICK_VERSION_MINOR 1
#define TARNWICK_VERSION_PATCH 0
#define TARNWICK_VERSION_STRING "0.1.0"

#if defined(_WIN32)
#define TARNWICK_API
#elif defined(TARNWICK_BUILDING)
#define TARNWICK_API __attribute__((visibility("default")))
#else
#define TARNWICK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Types ------------------------------------------------------------ */

typedef struct odic_base_t odic_base_t; /* a loaded base dictionary */
typedef struct odic_user_t odic_user_t; /* a loaded user dictionary */
typedef struct orec_t orec_t;           /* a recognizer */

/* The caller's image. orec_recognition and odic_user_add read only the
 * address and the bytes per row; orec_recognition_more also checks the
 * rectangle against width and height. */
typedef struct orec_image_t {
  const unsigned char *address; /* first byte of the top row */
  int32_t bytes_per_row;
  int32_t width;  /* pixels */
  int32_t height; /* pixels */
} orec_image_t;

/* A rectangle of the image, in pixels. */
typedef struct orec_rect_t {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
} orec_rect_t;

/* ---- Status codes ----------------------------------------------------- */

enum {
  TARNWICK_OK = 0,

  /* orec_recognition (orec_recognition_more passes on 40000 and 40001). */
  OREC_ERR_RECT_TOO_LARGE = 40000, /* width or height above 266 */
  OREC_ERR_RECT_TOO_SMALL = 40001, /* width or height <= 0, or both below 5 */
  OREC_ERR_NO_CLASSES = 40003,     /* no base dictionary or no classes */
  OREC_ERR_BAD_RECOGNIZER = 40004, /* null recognizer or no feature buffer */
  OREC_ERR_NO_IMAGE = 40005,       /* null image or image address */
  OREC_ERR_EXTRACTION = 40006,     /* bad generation or extractor failure */
  OREC_ERR_NO_RESULT = 40007,      /* null codes/scores/rect, or no candidate */

  /* orec_recognition_more */
  OREC_MORE_ERR_BAD_RECT = 40500,       /* null, negative origin, empty size */
  OREC_MORE_ERR_RECT_OUTSIDE = 40503,   /* reaches past the image */
  OREC_MORE_ERR_NO_BASE = 40506,        /* recognizer without base dictionary */
  OREC_MORE_ERR_BAD_RECOGNIZER = 40507, /* null, or method without 16-bit features */
  OREC_MORE_ERR_NO_IMAGE = 40508,       /* null image or image address */
  OREC_MORE_ERR_NO_INK = 40509,         /* nothing inside the rectangle */
  OREC_MORE_ERR_EXTRACTION = 40510,     /* bad generation or extractor failure */
  OREC_MORE_ERR_NO_RESULT = 40511,      /* null arrays or list, or no candidate */

  /* odic_base_delete */
  ODIC_BASE_DELETE_ERR_NULL = 41110,
  ODIC_BASE_DELETE_ERR_IN_USE = 41111, /* a recognizer still refers to it */
  ODIC_BASE_DELETE_ERR_GENERATION = 41112,

  /* odic_user_delete */
  ODIC_USER_DELETE_ERR_NULL = 41210,
  ODIC_USER_DELETE_ERR_IN_USE = 41211, /* a recognizer is still attached */
  ODIC_USER_DELETE_ERR_GENERATION = 41212,

  /* odic_user_save */
  ODIC_USER_SAVE_ERR_ARGUMENT = 41500,     /* null, bad generation, read-only */
  ODIC_USER_SAVE_ERR_COUNT = 41501,        /* negative entry count */
  ODIC_USER_SAVE_ERR_OPEN = 41502,         /* no memory, or file not opened */
  ODIC_USER_SAVE_ERR_WRITE_ENTRIES = 41503, /* short write of entries/biases */
  ODIC_USER_SAVE_ERR_WRITE_HEAD = 41504,   /* short write of header/counts */

  /* odic_user_add */
  ODIC_USER_ADD_ERR_ARGUMENT = 41600,     /* null, full, no memory, extractor */
  ODIC_USER_ADD_ERR_NO_CLASSES = 41601,   /* base dictionary has no classes */
  ODIC_USER_ADD_ERR_COUNT = 41602,        /* negative entry count */
  ODIC_USER_ADD_ERR_CODE = 41603,         /* code 0 or 0xFFFF */
  ODIC_USER_ADD_ERR_NO_INK = 41604,       /* rectangle holds no ink */
  ODIC_USER_ADD_ERR_TOO_LARGE = 41605,    /* ink box above 266 */
  ODIC_USER_ADD_ERR_TOO_SMALL = 41606,    /* bad rectangle or tiny ink box */
  ODIC_USER_ADD_ERR_INCOMPATIBLE = 41607, /* does not fit, read-only, attached */

  /* odic_user_remove */
  ODIC_USER_REMOVE_ERR_INDEX = 41700,     /* empty, or index outside 1..count */
  ODIC_USER_REMOVE_ERR_NULL = 41701,
  ODIC_USER_REMOVE_ERR_COUNT = 41702,     /* negative entry count */
  ODIC_USER_REMOVE_ERR_NOT_EDITABLE = 41703, /* generation, read-only, attached */

  /* orec_restrict_set, orec_restrict_reset, orec_restrict_get */
  OREC_RESTRICT_ERR_NULL = 50501,
  OREC_RESTRICT_ERR_NONE = 50502,       /* no restriction active */
  OREC_RESTRICT_ERR_CODES = 50503,      /* null codes / codes_out */
  OREC_RESTRICT_ERR_COUNT_OUT = 50504,  /* null count_out */
  OREC_RESTRICT_ERR_NO_MEMORY = 50505,  /* also a negative count */
  OREC_RESTRICT_ERR_NO_MATCH = 50507,   /* no requested code names a class */
  OREC_RESTRICT_ERR_TOO_MANY = 50508,   /* more matched codes than classes */

  /* orec_freq2 (also 40004 for null arguments) */
  OREC_FREQ2_ERR_NO_TABLES = 60501
};

/* A short English text for a status code; never NULL. */
static inline const char *tarnwick_status_message(int32_t status) {
  switch (status) {
  case TARNWICK_OK: return "success";
  case OREC_ERR_RECT_TOO_LARGE: return "rectangle wider or taller than 266 pixels";
  case OREC_ERR_RECT_TOO_SMALL: return "rectangle empty or smaller than 5 x 5 pixels";
  case OREC_ERR_NO_CLASSES: return "base dictionary missing or without classes";
  case OREC_ERR_BAD_RECOGNIZER: return "null recognizer or argument, or no feature buffer";
  case OREC_ERR_NO_IMAGE: return "null image or image address";
  case OREC_ERR_EXTRACTION: return "feature extraction failed";
  case OREC_ERR_NO_RESULT: return "null output or rectangle, or no candidate found";
  case OREC_MORE_ERR_BAD_RECT: return "null rectangle, negative origin or empty size";
  case OREC_MORE_ERR_RECT_OUTSIDE: return "rectangle reaches past the image";
  case OREC_MORE_ERR_NO_BASE: return "recognizer without base dictionary";
  case OREC_MORE_ERR_BAD_RECOGNIZER: return "null recognizer, or method without 16-bit features";
  case OREC_MORE_ERR_NO_IMAGE: return "null image or image address";
  case OREC_MORE_ERR_NO_INK: return "no ink inside the rectangle";
  case OREC_MORE_ERR_EXTRACTION: return "feature extraction failed";
  case OREC_MORE_ERR_NO_RESULT: return "null output or exclusion list, or no candidate found";
  case ODIC_BASE_DELETE_ERR_NULL: return "null base dictionary";
  case ODIC_BASE_DELETE_ERR_IN_USE: return "base dictionary still used by a recognizer";
  case ODIC_BASE_DELETE_ERR_GENERATION: return "base dictionary of unknown generation";
  case ODIC_USER_DELETE_ERR_NULL: return "null user dictionary";
  case ODIC_USER_DELETE_ERR_IN_USE: return "user dictionary still attached to a recognizer";
  case ODIC_USER_DELETE_ERR_GENERATION: return "user dictionary of unknown generation";
  case ODIC_USER_SAVE_ERR_ARGUMENT: return "null argument, unknown generation or read-only dictionary";
  case ODIC_USER_SAVE_ERR_COUNT: return "negative entry count";
  case ODIC_USER_SAVE_ERR_OPEN: return "out of memory, or the file cannot be created";
  case ODIC_USER_SAVE_ERR_WRITE_ENTRIES: return "short write of the entries or biases";
  case ODIC_USER_SAVE_ERR_WRITE_HEAD: return "short write of the header, counts or codes";
  case ODIC_USER_ADD_ERR_ARGUMENT: return "null argument, dictionary full, out of memory or extraction failed";
  case ODIC_USER_ADD_ERR_NO_CLASSES: return "base dictionary has no classes";
  case ODIC_USER_ADD_ERR_COUNT: return "negative entry count";
  case ODIC_USER_ADD_ERR_CODE: return "character code 0 or 0xFFFF";
  case ODIC_USER_ADD_ERR_NO_INK: return "no ink inside the rectangle";
  case ODIC_USER_ADD_ERR_TOO_LARGE: return "ink wider or taller than 266 pixels";
  case ODIC_USER_ADD_ERR_TOO_SMALL: return "bad rectangle, or ink smaller than 5 x 5 pixels";
  case ODIC_USER_ADD_ERR_INCOMPATIBLE: return "user dictionary does not fit, is read-only or attached";
  case ODIC_USER_REMOVE_ERR_INDEX: return "no entry with that index";
  case ODIC_USER_REMOVE_ERR_NULL: return "null user dictionary";
  case ODIC_USER_REMOVE_ERR_COUNT: return "negative entry count";
  case ODIC_USER_REMOVE_ERR_NOT_EDITABLE: return "user dictionary read-only, attached or of unknown generation";
  case OREC_RESTRICT_ERR_NULL: return "null recognizer";
  case OREC_RESTRICT_ERR_NONE: return "no restriction active";
  case OREC_RESTRICT_ERR_CODES: return "null code array";
  case OREC_RESTRICT_ERR_COUNT_OUT: return "null count";
  case OREC_RESTRICT_ERR_NO_MEMORY: return "out of memory or negative count";
  case OREC_RESTRICT_ERR_NO_MATCH: return "no requested code names a class";
  case OREC_RESTRICT_ERR_TOO_MANY: return "more matched codes than classes";
  case OREC_FREQ2_ERR_NO_TABLES: return "dictionary has no bigram tables";
  default: return "unknown status";
  }
}

/* ---- Base dictionaries ------------------------------------------------ */

/* Loads a base dictionary file. Returns NULL for a NULL path, a file that
 * cannot be opened or read, an unknown or refused header, a malformed body or
 * exhausted memory. Free it with odic_base_delete. */
TARNWICK_API odic_base_t *odic_base_new(const char *path);

/* Loads a base dictionary from an image in memory: the bytes of a numeral
 * dictionary file of generation 2 or 4, header at offset 0. Of a
 * generation-4 image only the numeral lead-in is read: no sections after it.
 * The caller guarantees that the block holds the complete image: no length
 * is passed, and the class and axis counts found in the image are trusted.
 * Everything is copied; the image may be released when the call returns.
 * Returns NULL for a NULL image, any other header, a malformed body or
 * exhausted memory. Free it with odic_base_delete. */
TARNWICK_API odic_base_t *odic_base_mem_new(const void *image);

/* Number of classes, or -1 for NULL or an unknown generation. A generation-5
 * dictionary carries no classes and answers 0. */
TARNWICK_API int32_t odic_base_num(const odic_base_t *base);

/* Code of class index (counted from 1), or 0 for a bad argument. */
TARNWICK_API uint16_t odic_base_code(const odic_base_t *base, int32_t index);

/* Frees the dictionary: 0, or 41110 (NULL), 41111 (a recognizer still refers
 * to it; nothing is freed), 41112 (unknown generation). */
TARNWICK_API int32_t odic_base_delete(odic_base_t *base);

/* ---- User dictionaries ------------------------------------------------ */

/* Loads a user dictionary file (generations 2, 3, 4 and 6). writable must be
 * 0 (read-only, attachable to any number of recognizers) or 1 (editable,
 * attached to at most one recognizer at a time). NULL on any failure. */
TARNWICK_API odic_user_t *odic_user_new(const char *path, int32_t writable);

/* Number of entries in use; 0 for NULL, -1 for an unknown generation. */
TARNWICK_API int32_t odic_user_num(const odic_user_t *user);

/* Code of entry index (counted from 1), or 0 for a bad argument. */
TARNWICK_API uint16_t odic_user_code(const odic_user_t *user, int32_t index);

/* Frees the dictionary: 0, or 41210 (NULL), 41211 (still attached; nothing is
 * freed), 41212 (unknown generation). */
TARNWICK_API int32_t odic_user_delete(odic_user_t *user);

/* Trains one sample: shrinks *rect to the ink inside it (written back), runs
 * the base dictionary's feature extraction on it and stores the result as a
 * new entry under the low 16 bits of code, completed with the shape data of
 * the nearest base class. Entries with equal codes are kept side by side.
 * user must be opened writable and attached to no recognizer; image->address
 * must give at least the rows and bytes that *rect covers.
 * Returns 0, or 41600 (base, user, image, its address or rect NULL; the
 * dictionary is full; out of memory; the extraction failed), 41607 (the base
 * generation is unknown or takes no user entries, the user dictionary does
 * not fit the base dictionary, is read-only or attached), 41601 (the base
 * dictionary has no classes), 41602 (a negative entry count), 41603 (code 0
 * or 0xFFFF), 41606 (negative x or y, width or height 0 or less, or ink
 * narrower and lower than 5 pixels), 41604 (no ink; *rect unchanged), 41605
 * (ink wider or taller than 266 pixels). Every failure leaves the dictionary
 * unchanged. */
TARNWICK_API int32_t odic_user_add(odic_base_t *base, odic_user_t *user, const orec_image_t *image,
                                   orec_rect_t *rect, uint32_t code);

/* Removes entry index (counted from 1); later entries move up by one and the
 * freed last slot is cleared. Returns 0, or 41701 (user NULL), 41702 (a
 * negative entry count), 41700 (no entries, or index outside 1..count),
 * 41703 (unknown generation, read-only or attached). A failure changes
 * nothing. */
TARNWICK_API int32_t odic_user_remove(odic_user_t *user, int32_t index);

/* Writes the dictionary to the file path in its own format, so that
 * odic_user_new reads it back; entries of unused slots are zeroed in memory
 * first. The old file at path is replaced only once the new one is complete:
 * on failure it stays as it was and no partial file is left. The dictionary
 * may be attached to recognizers. Returns 0, or 41500 (user or path NULL,
 * unknown generation, read-only dictionary; no file is touched), 41501 (a
 * negative entry count), 41502 (out of memory, the new file cannot be
 * created, or path, after its symbolic links, names a folder, device, FIFO,
 * socket, read-only file, file the caller may not write or file with
 * several hard links: such targets are never replaced), 41504 (a short write of the header, counts, codes or
 * parameters), 41503 (a short write of the entries or biases, or the
 * finished file cannot be flushed, closed or put in place). */
TARNWICK_API int32_t odic_user_save(odic_user_t *user, const char *path);

/* ---- Recognizer ------------------------------------------------------- */

/* Creates a recognizer over base and, when user is not NULL, that user
 * dictionary. Neither is owned: base's reference count and user's attach
 * count go up by one, so both refuse deletion until orec_delete. Returns NULL
 * for a NULL base, a dictionary layout the recognizer does not serve, a user
 * dictionary that does not fit base (generation, language, method, vector
 * sizes, presence of distance biases, or more than 32767 classes together),
 * an editable user dictionary already attached to a recognizer, or exhausted
 * memory. */
TARNWICK_API orec_t *orec_new(odic_base_t *base, odic_user_t *user);

/* Frees the recognizer and releases its dictionaries. Returns 0, or -1 for
 * NULL. */
TARNWICK_API int32_t orec_delete(orec_t *rec);

/* Sets a mode switch. mode points to two values, a mode number and a value;
 * mode 1 decides whether orec_recognition lets the user dictionary compete
 * (value not 0, the default) or ignores it (value 0). Other mode numbers are
 * accepted and ignored. Returns 0, or -1 for a NULL rec or mode. */
TARNWICK_API int32_t orec_mode_set(orec_t *rec, const int32_t *mode);

/* Recognizes the character in rect of image (only its address and bytes per
 * row are read) and writes up to count candidate codes and their scores
 * (0..10000), best first. When fewer than 8 are written, code 0 and score 0
 * fill the entries up to the eighth; entries beyond max(count, 8) are not
 * touched. The caller guarantees that codes and scores hold max(count, 8)
 * entries and that the rectangle lies inside the bitmap. Returns 0, or
 *   40000 width or height above 266,
 *   40001 width or height 0 or less, both below 5, or a negative x or y,
 *   40003 no classes in the base dictionary,
 *   40004 rec NULL,
 *   40005 image or its address NULL,
 *   40006 feature extraction failed,
 *   40007 codes, scores or rect NULL, or no candidate found (for instance
 *         when a restriction admits only classes that take no part).
 * On failure codes and scores are left as they were. */
TARNWICK_API int32_t orec_recognition(orec_t *rec, const orec_image_t *image,
                                      const orec_rect_t *rect, uint16_t *codes,
                                      uint16_t *scores, int32_t count);

/* Recognizes inside rect of image after shrinking rect to the bounding box
 * of its ink, and writes up to min(count, 64) codes and scores, best first.
 * With bit 0x800 of flags set, candidates whose code is one of the 8 codes of
 * exclude are left out (unless exclude[0] is 0) and 8 more are ranked to make
 * up for them. Positions after the last candidate get code 0 up to
 * min(count, 64) - 1; their scores are not touched. The user dictionary
 * always takes part, whatever orec_mode_set said. The caller guarantees that
 * codes and scores hold min(count, 64) entries, exclude 8 entries when the
 * flag is set, and that image's width and height describe the bitmap.
 * rect itself is not changed. Returns 0, or
 *   40000 ink box wider or taller than 266,
 *   40001 ink box smaller than 5 x 5,
 *   40500 rect NULL, negative x or y, or width or height 0 or less,
 *   40503 rect reaches past the image's width or height,
 *   40506 recognizer without base dictionary,
 *   40507 rec NULL, or a method that does not recognize with 16-bit features,
 *   40508 image or its address NULL,
 *   40509 no ink inside rect,
 *   40510 feature extraction failed,
 *   40511 codes or scores NULL, exclusion asked for without a list, or no
 *         candidate found.
 * On failure codes and scores are left as they were. */
TARNWICK_API int32_t orec_recognition_more(orec_t *rec, const orec_image_t *image,
                                           const orec_rect_t *rect, uint16_t *codes,
                                           uint16_t *scores, int32_t flags,
                                           const uint16_t *exclude, int32_t count);

/* ---- Restriction ------------------------------------------------------ */

/* Limits every later recognition of rec to the classes, base and user, whose
 * codes appear among the count codes. Repeats are stored once, codes that name
 * no class (and code 0) are dropped; the stored codes keep the order in which
 * they were first given. A new restriction replaces the old one.
 * Returns 0, or 50501 (rec NULL), 50503 (codes NULL), 50505 (no memory, or
 * count negative), 50507 (no code names a class, also for count 0), 50508
 * (more matched codes than classes). On failure the previous restriction and
 * the recognizer's state stay as they were. codes must hold count values. */
TARNWICK_API int32_t orec_restrict_set(orec_t *rec, const uint16_t *codes, int32_t count);

/* Ends the restriction of rec, if any: every class takes part again.
 * Returns 0 (also when no restriction is active, which changes nothing), or
 * 50501 (rec NULL). */
TARNWICK_API int32_t orec_restrict_reset(orec_t *rec);

/* Reads the active restriction: stores the recognizer's own array of codes
 * in *codes_out and their number in *count_out. The array belongs to rec: do
 * not change or free it; it stays valid until the next orec_restrict_set,
 * orec_restrict_reset or orec_delete. Returns 0, or 50501 (rec NULL), 50503
 * (codes_out NULL), 50504 (count_out NULL), 50502 (no restriction active). */
TARNWICK_API int32_t orec_restrict_get(orec_t *rec, const uint16_t **codes_out,
                                       int32_t *count_out);

/* ---- Re-ranking ------------------------------------------------------- */

/* Re-ranks a recognition result in place with the base dictionary's bigram
 * tables. When the second score is close enough to the first, each candidate
 * gains the weight stored for (prev, candidate) plus that for (candidate,
 * next); the list is then sorted by descending score (equal scores keep their
 * order) and scores above 10000 become 10000. prev and next are the codes of
 * the neighbouring characters (low 16 bits; 0 for none). Nothing changes when
 * count is below 2, the scores are not close, or neither neighbour is a class
 * of the dictionary. codes and scores must hold count values each.
 * A dictionary may hold one character in several classes (designs); a result
 * then lists its code once per design, and two equal top scores always count
 * as close. Keep only the first entry of each code before re-ranking.
 * Returns 0, or 40004 (rec, codes or scores NULL), 60501 (the dictionary has
 * no bigram tables). */
TARNWICK_API int32_t orec_freq2(orec_t *rec, uint16_t *codes, uint16_t *scores, int32_t count,
                                int32_t prev, int32_t next);

#ifdef __cplusplus
}
#endif

#endif /* TARNWICK_H */
