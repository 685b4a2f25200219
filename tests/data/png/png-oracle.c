/* The fixture script's oracle over libpng.
 *
 *   png-oracle dump FILE         width, height and the pixels as 8-bit RGBA
 *                                (palette and low depths expanded, tRNS as
 *                                alpha, 16-bit samples cut to their high
 *                                byte, no gamma), on standard output
 *   png-oracle interlace IN OUT  IN written again with Adam7 interlacing,
 *                                keeping its samples, PLTE, tRNS and gAMA
 */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Prints "width height" on one line, then width*height*4 RGBA bytes; returns 2 when the file
   cannot be opened, 1 on a libpng error or unexpected row size, and 0 otherwise. */
static int dump(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return 2;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png_create_info_struct(png);
  /* Any later libpng error jumps back here and the function returns 1. */
  if (setjmp(png_jmpbuf(png))) {
    fprintf(stderr, "libpng error in %s\n", path);
    return 1;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  /* No gamma transform is set, so the samples stay as stored apart from these expansions; a filler
     alpha of 0xFF is added only where there is none. */
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  /* With interlace handling, png_read_image runs all Adam7 passes and fills whole rows. */
  png_set_interlace_handling(png);
  /* Updating the info makes the row size reflect the transforms set above. */
  png_read_update_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  size_t rowbytes = png_get_rowbytes(png, info);
  if (rowbytes != (size_t)w * 4) {
    fprintf(stderr, "unexpected row size in %s\n", path);
    return 1;
  }
  png_bytep pixels = malloc(rowbytes * h);
  png_bytep* rows = malloc(sizeof(png_bytep) * h);
  /* All rows point into one block, so a single fwrite emits the image top to bottom. */
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels + y * rowbytes;
  png_read_image(png, rows);
  png_read_end(png, NULL);
  printf("%u %u\n", (unsigned)w, (unsigned)h);
  fwrite(pixels, 1, rowbytes * h, stdout);
  png_destroy_read_struct(&png, &info, NULL);
  fclose(f);
  return 0;
}

static int interlace(const char* in, const char* out) {
  FILE* f = fopen(in, "rb");
  if (!f) return 2;
  png_structp rp = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop ri = png_create_info_struct(rp);
  if (setjmp(png_jmpbuf(rp))) return 1;
  png_init_io(rp, f);
  /* The identity transform keeps samples at their stored depth and layout; the rows stay owned by
     the read struct. */
  png_read_png(rp, ri, PNG_TRANSFORM_IDENTITY, NULL);
  fclose(f);
  png_uint_32 w, h;
  int depth, ctype, ilace, comp, filt;
  png_get_IHDR(rp, ri, &w, &h, &depth, &ctype, &ilace, &comp, &filt);
  png_bytepp rows = png_get_rows(rp, ri);

  FILE* o = fopen(out, "wb");
  if (!o) return 2;
  png_structp wp = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop wi = png_create_info_struct(wp);
  if (setjmp(png_jmpbuf(wp))) return 1;
  png_init_io(wp, o);
  png_set_IHDR(wp, wi, w, h, depth, ctype, PNG_INTERLACE_ADAM7, comp, filt);
  png_colorp palette;
  int npalette;
  /* Only PLTE, tRNS and gAMA are carried over; other ancillary chunks are dropped. */
  if (png_get_PLTE(rp, ri, &palette, &npalette)) png_set_PLTE(wp, wi, palette, npalette);
  png_bytep trans;
  int ntrans;
  png_color_16p tcolor;
  if (png_get_tRNS(rp, ri, &trans, &ntrans, &tcolor)) png_set_tRNS(wp, wi, trans, ntrans, tcolor);
  png_fixed_point gamma;
  if (png_get_gAMA_fixed(rp, ri, &gamma)) png_set_gAMA_fixed(wp, wi, gamma);
  png_set_rows(wp, wi, rows);
  png_write_png(wp, wi, PNG_TRANSFORM_IDENTITY, NULL);
  fclose(o);
  png_destroy_write_struct(&wp, &wi);
  /* The read struct is freed only after writing, since the rows passed to png_set_rows belong to
     it. */
  png_destroy_read_struct(&rp, &ri, NULL);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "dump") == 0) return dump(argv[2]);
  if (argc == 4 && strcmp(argv[1], "interlace") == 0) return interlace(argv[2], argv[3]);
  fprintf(stderr, "usage: png-oracle dump FILE | interlace IN OUT\n");
  return 2;
}
