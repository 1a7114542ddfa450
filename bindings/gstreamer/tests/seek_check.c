/* Checks quillmeredec's seeking, duration and float output against the engine:
 *  - after a flushing accurate seek to the time of frame F, the element's frames are the frames of
 *    REF.raw (xmrender --raw: the render from the start) from F on, for many F;
 *  - the duration query gives the engine's duration; position follows the seek;
 *  - with float output, the frames are the library's float frames divided by 32768;
 *  - with repeat=1 the element gives as many frames as its duration query says, and those frames
 *    are the library player's with one repeat.
 * Usage: seek_check IN.xm REF.raw   (REF.raw at least as long as the song)
 * Prints one line per check; exit status 1 at the first difference. */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quillmere/quillmere.h>

enum { CHECK_FRAMES = 20000 };

static int failures = 0;

static void fail(const char* what)
{
    fprintf(stderr, "seek_check: %s\n", what);
    exit(1);
}

static GstClockTime frame_time(gint64 frame)
{
    return gst_util_uint64_scale_int((guint64)frame, GST_SECOND, QUILLMERE_MIX_RATE);
}

static gchar* read_all(const char* path, gsize* size)
{
    gchar* data = NULL;
    if (!g_file_get_contents(path, &data, size, NULL))
        fail(path);
    return data;
}

typedef struct {
    GstElement* pipeline;
    GstElement* decoder;
    GstAppSink* sink;
} Pipeline;

static Pipeline start(const char* path, const char* format, int repeat)
{
    gchar* text = g_strdup_printf("filesrc name=src ! quillmeredec name=dec repeat=%d ! "
                                  "appsink name=sink sync=false max-buffers=4 caps=audio/x-raw,format=%s", repeat, format);
    GError* error = NULL;
    Pipeline p;
    p.pipeline = gst_parse_launch(text, &error);
    g_free(text);
    if (p.pipeline == NULL)
        fail(error != NULL ? error->message : "gst_parse_launch");
    GstElement* src = gst_bin_get_by_name(GST_BIN(p.pipeline), "src");
    g_object_set(src, "location", path, NULL);
    gst_object_unref(src);
    p.decoder = gst_bin_get_by_name(GST_BIN(p.pipeline), "dec");
    p.sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(p.pipeline), "sink"));
    gst_element_set_state(p.pipeline, GST_STATE_PAUSED);
    if (gst_element_get_state(p.pipeline, NULL, NULL, 30 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS)
        fail("the pipeline does not preroll");
    /* Seeks happen while playing: the sink takes buffers as fast as they are pulled. */
    gst_element_set_state(p.pipeline, GST_STATE_PLAYING);
    if (gst_element_get_state(p.pipeline, NULL, NULL, 30 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS)
        fail("the pipeline does not play");
    return p;
}

static void stop(Pipeline* p)
{
    gst_element_set_state(p->pipeline, GST_STATE_NULL);
    gst_object_unref(p->decoder);
    gst_object_unref(p->sink);
    gst_object_unref(p->pipeline);
}

/* Pulls up to `frames` frames of `frame_bytes` each into `out`; returns how many came before EOS
 * (or before nothing came for 10 s).
 * The first buffer's offset is returned in *first_offset. */
static gint64 pull(Pipeline* p, guint8* out, gint64 frames, gsize frame_bytes, gint64* first_offset)
{
    gint64 got = 0;
    *first_offset = -1;
    while (got < frames) {
        GstSample* sample = gst_app_sink_try_pull_sample(p->sink, 10 * GST_SECOND);
        if (sample == NULL)
            break;   /* EOS */
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (*first_offset < 0)
            *first_offset = (gint64)GST_BUFFER_OFFSET(buffer);
        gsize size = gst_buffer_get_size(buffer);
        gint64 n = (gint64)(size / frame_bytes);
        if (n > frames - got)
            n = frames - got;
        gst_buffer_extract(buffer, 0, out + got * frame_bytes, (gsize)n * frame_bytes);
        got += n;
        gst_sample_unref(sample);
    }
    return got;
}

static void seek_to(Pipeline* p, gint64 frame)
{
    if (!gst_element_seek_simple(p->pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                                 (gint64)frame_time(frame)))
        fail("the seek was refused");
    if (gst_element_get_state(p->pipeline, NULL, NULL, 30 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS)
        fail("the pipeline does not preroll after a seek");
}

static void check(gboolean ok, const char* what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        failures++;
}

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    if (argc != 3)
        fail("usage: seek_check IN.xm REF.raw");
    gsize module_size, ref_size;
    gchar* module_bytes = read_all(argv[1], &module_size);
    gchar* ref = read_all(argv[2], &ref_size);
    int32_t error = 0;
    quillmere_module* module = quillmere_module_load(module_bytes, module_size, &error);
    if (module == NULL)
        fail(quillmere_error_text(error));
    quillmere_module_info info;
    quillmere_module_get_info(module, &info);
    const gint64 duration = info.duration_frames;
    if ((gint64)(ref_size / 4) < duration)
        fail("REF.raw is shorter than the song");

    /* 16-bit: duration, then seeks forwards, backwards, into the same block, near and past the end. */
    Pipeline p = start(argv[1], "S16LE", 0);
    gint64 reported = -1;
    check(gst_element_query_duration(p.pipeline, GST_FORMAT_TIME, &reported) && reported == (gint64)frame_time(duration),
          "the duration query gives the engine's duration");
    const gint64 targets[] = {1, 883, 884, 885, 44100 * 7 + 13, 44100 * 3 + 400, 44100 * 3 + 401, duration / 2,
                              duration / 3 + 17, 0, duration - 1000, duration - 1};
    guint8* got = g_malloc((gsize)CHECK_FRAMES * 4);
    for (size_t i = 0; i < G_N_ELEMENTS(targets); i++) {
        gint64 frame = targets[i];
        if (frame < 0 || frame >= duration)
            continue;
        seek_to(&p, frame);
        gint64 position = -1;
        gboolean placed = gst_element_query_position(p.decoder, GST_FORMAT_DEFAULT, &position);
        gint64 offset;
        gint64 want = MIN(CHECK_FRAMES, duration - frame);
        gint64 n = pull(&p, got, want, 4, &offset);
        gchar* what = g_strdup_printf("seek to frame %" G_GINT64_FORMAT ": %" G_GINT64_FORMAT
                                      " frames as xmrender's from there", frame, n);
        check(placed && position >= frame && offset == frame && n == want &&
              memcmp(got, ref + frame * 4, (size_t)n * 4) == 0, what);
        g_free(what);
    }
    /* A seek past the end ends the stream at once. */
    seek_to(&p, duration + 5000);
    gint64 offset;
    check(pull(&p, got, 1, 4, &offset) == 0, "a seek past the end gives EOS and no frames");
    stop(&p);

    /* Float: the library's float frames / 32768, from a seek too. */
    p = start(argv[1], "F32LE", 0);
    const gint64 float_from = duration / 4 + 3;
    seek_to(&p, float_from);
    float* floats = g_malloc((gsize)CHECK_FRAMES * 8);
    float* expected = g_malloc((gsize)CHECK_FRAMES * 8);
    gint64 n = pull(&p, (guint8*)floats, CHECK_FRAMES, 8, &offset);
    quillmere_player* player = quillmere_player_create(module);
    quillmere_player_seek(player, float_from);
    int32_t made = quillmere_player_render_float(player, expected, CHECK_FRAMES);
    for (int32_t i = 0; i < 2 * made; i++)
        expected[i] /= 32768.0f;
    check(n == CHECK_FRAMES && made == CHECK_FRAMES && memcmp(floats, expected, (size_t)n * 8) == 0,
          "F32LE after a seek: the engine's float frames / 32768");
    quillmere_player_free(player);
    stop(&p);

    /* One repeat: the frames the duration query announces, and the library's with one repeat. */
    p = start(argv[1], "S16LE", 1);
    check(gst_element_query_duration(p.pipeline, GST_FORMAT_DEFAULT, &reported) && reported > duration,
          "repeat=1: a duration longer than one pass");
    gint64 tail_from = reported - CHECK_FRAMES;
    seek_to(&p, tail_from);
    n = pull(&p, got, 2 * CHECK_FRAMES, 4, &offset);
    player = quillmere_player_create(module);
    quillmere_player_set_repeat(player, 1);
    quillmere_player_seek(player, tail_from);
    int16_t* lib = g_malloc((gsize)2 * CHECK_FRAMES * 4);
    made = quillmere_player_render(player, lib, 2 * CHECK_FRAMES);
    check(n == CHECK_FRAMES && made == CHECK_FRAMES && memcmp(got, lib, (size_t)n * 4) == 0,
          "repeat=1: the stream ends where the duration says, on the library's frames");
    quillmere_player_free(player);
    stop(&p);

    g_free(lib);
    g_free(floats);
    g_free(expected);
    g_free(got);
    quillmere_module_free(module);
    g_free(module_bytes);
    g_free(ref);
    printf("%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
