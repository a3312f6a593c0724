/*
 * Recognizes the character in a PBM image with a tarnwick dictionary and
 * prints the candidates, best first.
 *
 *   recognize DICTIONARY IMAGE.pbm
 *
 * Build against an installed library with CMake (see CMakeLists.txt here) or
 * with pkg-config in one line (the run path lets it find the library
 * wherever the prefix is, without LD_LIBRARY_PATH):
 *   cc recognize.c $(pkg-config --cflags --libs tarnwick) \
 *     -Wl,-rpath,"$(pkg-config --variable=libdir tarnwick)" -o recognize
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tarnwick.h>

/* Skips blanks and comments of a PBM header. */
static int next_char(FILE *f) {
  int c = fgetc(f);
  while (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
    if (c == '#')
      while (c != '\n' && c != EOF) c = fgetc(f);
    c = fgetc(f);
  }
  return c;
}

static int read_number(FILE *f, int *value) {
  int c = next_char(f);
  long v = 0;
  if (c < '0' || c > '9') return -1;
  while (c >= '0' && c <= '9') {
    v = v * 10 + (c - '0');
    if (v > 1000000) return -1;
    c = fgetc(f);
  }
  *value = (int)v;
  return 0;
}

/* Reads a PBM file (plain P1 or raw P4) into a 1-bit bitmap as the engine
 * wants it: rows of (width + 7) / 8 bytes, most significant bit leftmost,
 * set bit = ink. Returns NULL on any failure. */
static unsigned char *read_pbm(const char *path, int *width, int *height, int *bytes_per_row) {
  FILE *f = fopen(path, "rb");
  unsigned char *bits = NULL;
  int kind, w, h, bpr, x, y;
  if (f == NULL) return NULL;
  if (fgetc(f) != 'P') goto fail;
  kind = fgetc(f);
  if ((kind != '1' && kind != '4') || read_number(f, &w) || read_number(f, &h) || w <= 0 ||
      h <= 0)
    goto fail;
  bpr = (w + 7) / 8;
  bits = calloc((size_t)bpr * (size_t)h, 1);
  if (bits == NULL) goto fail;
  if (kind == '4') {
    if (fread(bits, (size_t)bpr, (size_t)h, f) != (size_t)h) goto fail;
  } else {
    for (y = 0; y < h; ++y)
      for (x = 0; x < w; ++x) {
        int c = next_char(f);
        if (c != '0' && c != '1') goto fail;
        if (c == '1') bits[y * bpr + x / 8] |= (unsigned char)(0x80 >> (x % 8));
      }
  }
  fclose(f);
  *width = w;
  *height = h;
  *bytes_per_row = bpr;
  return bits;
fail:
  free(bits);
  fclose(f);
  return NULL;
}

int main(int argc, char **argv) {
  odic_base_t *base;
  orec_t *rec;
  orec_image_t image;
  orec_rect_t rect;
  /* A dictionary may hold a character in several designs and then answers
   * its code once per design: ask for more candidates than are shown. */
  uint16_t codes[32], scores[32];
  unsigned char *bits;
  int width, height, bpr, i, j, shown, status;

  if (argc != 3) {
    fprintf(stderr, "usage: %s DICTIONARY IMAGE.pbm\n", argv[0]);
    return 2;
  }
  base = odic_base_new(argv[1]);
  if (base == NULL) {
    fprintf(stderr, "%s: cannot load the dictionary\n", argv[1]);
    return 1;
  }
  bits = read_pbm(argv[2], &width, &height, &bpr);
  if (bits == NULL) {
    fprintf(stderr, "%s: cannot read the PBM image\n", argv[2]);
    odic_base_delete(base);
    return 1;
  }
  rec = orec_new(base, NULL);
  if (rec == NULL) {
    fprintf(stderr, "%s: cannot create a recognizer\n", argv[1]);
    free(bits);
    odic_base_delete(base);
    return 1;
  }

  image.address = bits;
  image.bytes_per_row = bpr;
  image.width = width;
  image.height = height;
  rect.x = 0;
  rect.y = 0;
  rect.width = width;
  rect.height = height;
  /* The whole image: the engine shrinks the rectangle to the ink. */
  status = orec_recognition_more(rec, &image, &rect, codes, scores, 0, NULL, 32);
  if (status != 0) {
    fprintf(stderr, "%s: %s (status %d)\n", argv[2], tarnwick_status_message(status), (int)status);
  } else {
    /* Five characters, each once at its best (first) score. */
    for (i = 0, shown = 0; i < 32 && codes[i] != 0 && shown < 5; ++i) {
      for (j = 0; j < i && codes[j] != codes[i]; ++j) {
      }
      if (j < i) continue;
      ++shown;
      /* Codes of the default ASCII dictionary are Unicode code points. */
      if (codes[i] > 0x20 && codes[i] < 0x7F)
        printf("%c %u\n", (char)codes[i], (unsigned)scores[i]);
      else
        printf("U+%04X %u\n", (unsigned)codes[i], (unsigned)scores[i]);
    }
  }

  orec_delete(rec);
  odic_base_delete(base);
  free(bits);
  return status == 0 ? 0 : 1;
}
