/* Prints giflib's view of GIF files (DGifSlurp): the logical screen, each
 * frame's descriptor, colour map and pixels, and every extension's data
 * sub-blocks, in the format the GIF tests compare with.
 *
 *   gifview FILE...
 *
 * Built and run by make-gif-fixtures only; the tests read its records. */
#include <gif_lib.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static uint64_t fnv(const unsigned char *p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
  return h;
}
#define FNV0 1469598103934665603ULL

static void print_map(const ColorMapObject *m) {
  if (!m) {
    printf(" map 0 -");
    return;
  }
  uint64_t h = FNV0;
  for (int i = 0; i < m->ColorCount; ++i) {
    unsigned char rgb[3] = {m->Colors[i].Red, m->Colors[i].Green, m->Colors[i].Blue};
    h = fnv(rgb, 3, h);
  }
  printf(" map %d %016llx", m->ColorCount, (unsigned long long)h);
}

/* Extensions: a block with a function code starts one; continuation blocks
 * (code 0) add sub-blocks to it. */
static void print_extensions(const char *where, int count, const ExtensionBlock *b) {
  for (int i = 0; i < count; ++i) {
    if (b[i].Function != CONTINUE_EXT_FUNC_CODE) {
      if (i > 0) printf("\n");
      printf("%s ext %02x", where, b[i].Function);
    }
    printf(" ");
    for (int j = 0; j < b[i].ByteCount; ++j) printf("%02x", b[i].Bytes[j]);
    if (b[i].ByteCount == 0) printf("-");
  }
  if (count > 0) printf("\n");
}

int main(int argc, char **argv) {
  int status = 0;
  for (int a = 1; a < argc; ++a) {
    int err = 0;
    const char *name = strrchr(argv[a], '/');
    name = name ? name + 1 : argv[a];
    GifFileType *g = DGifOpenFileName(argv[a], &err);
    if (!g || DGifSlurp(g) != GIF_OK) {
      printf("file %s\nerror %d\n", name, g ? g->Error : err);
      if (g) DGifCloseFile(g, &err);
      status = 1;
      continue;
    }
    printf("file %s\n", name);
    printf("screen %d %d bg %d aspect %d", g->SWidth, g->SHeight, g->SBackGroundColor, g->AspectByte);
    print_map(g->SColorMap);
    printf("\n");
    for (int i = 0; i < g->ImageCount; ++i) {
      const SavedImage *s = &g->SavedImages[i];
      print_extensions("frame", s->ExtensionBlockCount, s->ExtensionBlocks);
      const GifImageDesc *d = &s->ImageDesc;
      printf("frame %d %d %d %d %d interlace %d", i, d->Left, d->Top, d->Width, d->Height, d->Interlace ? 1 : 0);
      print_map(d->ColorMap);
      printf(" pixels %016llx\n",
             (unsigned long long)fnv(s->RasterBits, (size_t)d->Width * (size_t)d->Height, FNV0));
    }
    print_extensions("trailing", g->ExtensionBlockCount, g->ExtensionBlocks);
    DGifCloseFile(g, &err);
  }
  return status;
}
