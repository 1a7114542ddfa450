/* Renders the first SECONDS seconds of an XM module to a WAV file through the Quillmere library:
 * the module is read into memory, loaded from there, and a player of it is pulled 1,000 frames at
 * a time (the order list repeating, for as long as asked).
 * Usage: embed IN.xm OUT.wav [SECONDS]   (default 10) */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quillmere/quillmere.h>

enum { CHUNK_FRAMES = 1000 };

static int fail(const char* name, const char* what)
{
    fprintf(stderr, "embed: %s: %s\n", name, what);
    return 1;
}

static void put32(unsigned char* p, unsigned long v)
{
    p[0] = (unsigned char)v; p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16); p[3] = (unsigned char)(v >> 24);
}

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        fputs("usage: embed IN.xm OUT.wav [SECONDS]\n", stderr);
        return 2;
    }
    long seconds = argc == 4 ? strtol(argv[3], NULL, 10) : 10;
    if (seconds <= 0 || seconds > 3600) return fail(argv[3], "SECONDS must be 1 to 3600");

    /* The whole file in memory: the library copies what it needs, so the buffer goes at once. */
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) return fail(argv[1], strerror(errno));
    size_t size = 0, got;
    unsigned char* data = NULL;
    do {
        unsigned char* grown = realloc(data, size + 65536);
        if (grown == NULL) return fail(argv[1], "out of memory");
        data = grown;
        got = fread(data + size, 1, 65536, in);
        size += got;
    } while (got == 65536);
    fclose(in);
    int32_t error = QUILLMERE_OK;
    quillmere_module* module = quillmere_module_load(data, size, &error);
    free(data);
    if (module == NULL) return fail(argv[1], quillmere_error_text(error));
    quillmere_player* player = quillmere_player_create(module);
    if (player == NULL) return fail(argv[1], "out of memory");
    quillmere_player_set_repeat(player, -1);

    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) return fail(argv[2], strerror(errno));
    unsigned long frames = (unsigned long)seconds * QUILLMERE_MIX_RATE;
    unsigned long bytes = frames * QUILLMERE_FRAME_BYTES;
    /* A 44-byte WAV header: PCM, 2 channels, 4 bytes a frame, 16 bits; the dots are set below. */
    unsigned char header[44] = "RIFF....WAVEfmt \x10\0\0\0\x01\0\x02\0........\x04\0\x10\0data";
    put32(header + 4, 36 + bytes);
    put32(header + 24, QUILLMERE_MIX_RATE);
    put32(header + 28, (unsigned long)QUILLMERE_MIX_RATE * QUILLMERE_FRAME_BYTES);
    put32(header + 40, bytes);
    int ok = fwrite(header, 1, sizeof header, out) == sizeof header;

    int16_t pcm[CHUNK_FRAMES * QUILLMERE_CHANNELS];
    unsigned char le[sizeof pcm];
    for (unsigned long done = 0; ok && done < frames; done += CHUNK_FRAMES) {
        int32_t n = frames - done < CHUNK_FRAMES ? (int32_t)(frames - done) : CHUNK_FRAMES;
        if (quillmere_player_render(player, pcm, n) != n) return fail(argv[1], "render failed");
        for (int32_t i = 0; i < n * QUILLMERE_CHANNELS; i++) {  /* WAV is little-endian */
            le[2 * i] = (unsigned char)((uint16_t)pcm[i] & 0xFF);
            le[2 * i + 1] = (unsigned char)((uint16_t)pcm[i] >> 8);
        }
        ok = fwrite(le, QUILLMERE_FRAME_BYTES, (size_t)n, out) == (size_t)n;
    }
    quillmere_player_free(player);
    quillmere_module_free(module);
    if (fclose(out) != 0 || !ok) return fail(argv[2], "write failed");
    return 0;
}
