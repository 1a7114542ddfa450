/* quillmeredec: collects a whole XM file from upstream (a module cannot be played from a part of
 * it), loads it at upstream's EOS and then renders it from a task of its own on the source pad, as
 * 44,100 Hz stereo: the engine's 16-bit frames, or its float frames divided by 32,768 when
 * downstream takes only float. Seeks in time land on the exact frame (quillmere_player_seek), so
 * the frames after a seek are the ones a render from the start gives from there.
 *
 * Threads: the sink pad's streaming thread (upstream's) collects and loads; the source pad's task
 * renders and pushes, and a seek takes the source pad's stream lock before it touches the player.
 * What queries read from other threads (the frame counts) is written under the object lock. */
#include "quillmere_dec.h"

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <string.h>

#include <quillmere/quillmere.h>

GST_DEBUG_CATEGORY_STATIC(quillmere_dec_debug);
#define GST_CAT_DEFAULT quillmere_dec_debug

/* Frames per buffer pushed: 46 ms, short enough that a flush or a pause answers quickly. */
enum { BUFFER_FRAMES = 2048 };
/* The most the element collects before it gives up on a stream: XM files are a few MB at most, and
 * the library takes nothing beyond 2 GiB anyway. */
#define MAX_FILE_BYTES ((gsize)512 * 1024 * 1024)

enum { PROP_0, PROP_SUBSONG, PROP_SUBSONGS, PROP_REPEAT, PROP_COMPAT };

/* The behaviour sets, as the compat property names them. */
#define QUILLMERE_TYPE_COMPAT (quillmere_compat_get_type())
static GType quillmere_compat_get_type(void)
{
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {QUILLMERE_COMPAT_FT2, "XM files as Fasttracker 2 plays them", "ft2"},
            {QUILLMERE_COMPAT_EXACT, "As the replayer the carried song was written for", "exact"},
            {0, NULL, NULL},
        };
        g_once_init_leave(&type, g_enum_register_static("QuillmereCompat", values));
    }
    return type;
}

struct _QuillmereDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;

    /* Properties, under the object lock; read when the module is loaded. */
    gint subsong;
    gint repeat;
    gint compat;

    /* The file being collected (sink streaming thread). */
    GstAdapter* adapter;

    /* From the load on (the source pad's stream lock, or before the task starts). */
    quillmere_module* module;
    quillmere_player* player;
    gint subsongs;          /* object lock */
    gboolean float_out;
    gboolean need_caps, need_segment, need_tags;
    gboolean discont;       /* the next buffer follows a load or a seek */
    GstSegment segment;
    guint32 seqnum;         /* of the seek the segment comes from; 0 for none */
    gint64 stop_frame;      /* where the segment stops the render; -1 for its end */

    /* Object lock: read by queries from any thread. */
    gint64 next_frame;      /* the frame the next buffer starts at */
    gint64 end_frame;       /* how many frames the render gives (repeats included); -1 when endless */
};

G_DEFINE_TYPE(QuillmereDec, quillmere_dec, GST_TYPE_ELEMENT)

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-xm; audio/x-mod, type = (string) xm"));

#define QM_RAW_CAPS(format)                                                                                    \
    "audio/x-raw, format = (string) " format ", rate = (int) 44100, channels = (int) 2, "                      \
    "layout = (string) interleaved, channel-mask = (bitmask) 0x3"

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS(QM_RAW_CAPS(GST_AUDIO_NE(S16)) "; " QM_RAW_CAPS(GST_AUDIO_NE(F32))));

static GstClockTime frame_time(gint64 frame)
{
    return gst_util_uint64_scale_int((guint64)frame, GST_SECOND, QUILLMERE_MIX_RATE);
}

/* The first frame at or after `time`. */
static gint64 time_frame(GstClockTime time)
{
    return (gint64)gst_util_uint64_scale_int_ceil(time, QUILLMERE_MIX_RATE, GST_SECOND);
}

/* ---- Loading ----------------------------------------------------------------------------------- */

/* An XM name as UTF-8 without its trailing blanks: names are raw bytes, old ones in the DOS code page,
 * so anything that is not UTF-8 already is read as Latin-1 (every byte maps). */
static gchar* name_text(const char* raw)
{
    gchar* text = g_utf8_validate(raw, -1, NULL) ? g_strdup(raw) : g_convert(raw, -1, "UTF-8", "ISO-8859-1", NULL, NULL, NULL);
    if (text == NULL)
        return g_strdup("");
    return g_strchomp(text);
}

static GstTagList* module_tags(const quillmere_module* module, const quillmere_module_info* info, gint64 end_frame)
{
    GstTagList* tags = gst_tag_list_new_empty();
    gchar* title = name_text(info->title);
    gchar* tracker = name_text(info->tracker);
    if (*title != '\0')
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, NULL);
    if (*tracker != '\0')
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_ENCODER, tracker, NULL);
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, "XM (Extended Module)", NULL);
    if (end_frame >= 0)
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION, frame_time(end_frame), NULL);
    /* Authors write their messages in the instrument names: the lines that say something. */
    GString* comment = g_string_new(NULL);
    for (gint i = 0; i < info->instruments; i++) {
        const char* raw = quillmere_module_name(module, i, -1);
        gchar* line = raw != NULL ? name_text(raw) : NULL;
        if (line != NULL && *line != '\0')
            g_string_append_printf(comment, "%s%s", comment->len > 0 ? "\n" : "", line);
        g_free(line);
    }
    if (comment->len > 0)
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_COMMENT, comment->str, NULL);
    g_string_free(comment, TRUE);
    g_free(title);
    g_free(tracker);
    return tags;
}

/* How many frames a player gives with `repeat` repeats: a scratch player runs to the end (no mixing,
 * milliseconds); -1 when it never ends. */
static gint64 render_length(const quillmere_module* module, gint compat, gint subsong, gint repeat)
{
    if (repeat < 0)
        return -1;
    quillmere_player* scratch = quillmere_player_create(module);
    if (scratch == NULL)
        return -1;
    quillmere_status status;
    quillmere_player_set_compat(scratch, compat);
    quillmere_player_select_subsong(scratch, subsong);
    quillmere_player_set_repeat(scratch, repeat);
    quillmere_player_seek(scratch, G_MAXINT64 / 2);
    gint64 end = quillmere_player_get_status(scratch, &status) ? status.end_frame : -1;
    quillmere_player_free(scratch);
    return end;
}

static gboolean load_module(QuillmereDec* self)
{
    gsize size = gst_adapter_available(self->adapter);
    if (size == 0) {
        GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("The stream is empty: no XM module"), (NULL));
        return FALSE;
    }
    const guint8* data = gst_adapter_map(self->adapter, size);
    int32_t error = QUILLMERE_OK;
    quillmere_module* module = quillmere_module_load(data, size, &error);
    gst_adapter_unmap(self->adapter);
    gst_adapter_clear(self->adapter);
    if (module == NULL) {
        if (error == QUILLMERE_ERROR_NOT_A_MODULE)
            GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("This is not a module the library reads."), ("%s", quillmere_error_text(error)));
        else
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("This XM module cannot be played: %s.", quillmere_error_text(error)),
                              ("%s", quillmere_error_text(error)));
        return FALSE;
    }
    quillmere_player* player = quillmere_player_create(module);
    if (player == NULL) {
        quillmere_module_free(module);
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Out of memory for the player"), (NULL));
        return FALSE;
    }
    GST_OBJECT_LOCK(self);
    gint subsong = self->subsong, repeat = self->repeat, compat = self->compat;
    GST_OBJECT_UNLOCK(self);
    /* The set decides the subsongs too: set it first. */
    quillmere_player_set_compat(player, compat);
    quillmere_module_scan scan;
    gint subsongs = quillmere_module_get_scan(module, compat, &scan) ? scan.subsongs : 1;
    if (subsong >= subsongs) {
        GST_ELEMENT_WARNING(self, STREAM, DECODE, ("The module has %d subsongs; playing the first.", subsongs), (NULL));
        subsong = 0;
    }
    quillmere_player_select_subsong(player, subsong);
    quillmere_player_set_repeat(player, repeat);
    gint64 end = render_length(module, compat, subsong, repeat);

    quillmere_module_info info;
    quillmere_module_get_info(module, &info);
    if (info.truncated_at >= 0)
        GST_ELEMENT_WARNING(self, STREAM, DECODE, ("The module ends early, at byte %" G_GINT64_FORMAT "; the rest plays as silence.", info.truncated_at), (NULL));
    GST_INFO_OBJECT(self, "loaded %" G_GSIZE_FORMAT " bytes: %d channels, subsong %d of %d, %" G_GINT64_FORMAT " frames", size,
                    info.channels, subsong, subsongs, end);

    self->module = module;
    self->player = player;
    self->need_caps = self->need_segment = self->need_tags = self->discont = TRUE;
    self->stop_frame = -1;
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    GST_OBJECT_LOCK(self);
    self->subsongs = subsongs;
    self->next_frame = 0;
    self->end_frame = end;
    GST_OBJECT_UNLOCK(self);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
    return TRUE;
}

static void release_module(QuillmereDec* self)
{
    quillmere_player_free(self->player);
    quillmere_module_free(self->module);
    self->player = NULL;
    self->module = NULL;
    GST_OBJECT_LOCK(self);
    self->subsongs = 0;
    self->next_frame = 0;
    self->end_frame = -1;
    GST_OBJECT_UNLOCK(self);
}

/* ---- The source pad's task ----------------------------------------------------------------------- */

/* 16-bit when downstream takes it (the engine's own output), float otherwise. */
static gboolean negotiate(QuillmereDec* self)
{
    GstCaps* template_caps = gst_pad_get_pad_template_caps(self->srcpad);
    GstCaps* allowed = gst_pad_peer_query_caps(self->srcpad, template_caps);
    gst_caps_unref(template_caps);
    GstCaps* s16 = gst_caps_from_string(QM_RAW_CAPS(GST_AUDIO_NE(S16)));
    GstCaps* f32 = gst_caps_from_string(QM_RAW_CAPS(GST_AUDIO_NE(F32)));
    gboolean ok = TRUE;
    if (gst_caps_can_intersect(allowed, s16))
        self->float_out = FALSE;
    else if (gst_caps_can_intersect(allowed, f32))
        self->float_out = TRUE;
    else
        ok = FALSE;
    if (ok)
        ok = gst_pad_set_caps(self->srcpad, self->float_out ? f32 : s16);
    gst_caps_unref(allowed);
    gst_caps_unref(s16);
    gst_caps_unref(f32);
    return ok;
}

/* The song, or the segment, is over: EOS, or segment-done for a segment seek. */
static void finish(QuillmereDec* self)
{
    if (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
        GstClockTime at = frame_time(self->next_frame);
        GstMessage* message = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, at);
        GstEvent* event = gst_event_new_segment_done(GST_FORMAT_TIME, at);
        if (self->seqnum != 0) {
            gst_message_set_seqnum(message, self->seqnum);
            gst_event_set_seqnum(event, self->seqnum);
        }
        gst_element_post_message(GST_ELEMENT(self), message);
        gst_pad_push_event(self->srcpad, event);
    } else {
        GstEvent* event = gst_event_new_eos();
        if (self->seqnum != 0)
            gst_event_set_seqnum(event, self->seqnum);
        gst_pad_push_event(self->srcpad, event);
    }
}

static void render_loop(gpointer data)
{
    QuillmereDec* self = QUILLMERE_DEC(data);
    if (self->need_caps) {
        if (!negotiate(self)) {
            GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL), ("downstream takes neither S16 nor F32 stereo at 44,100 Hz"));
            gst_pad_push_event(self->srcpad, gst_event_new_eos());
            gst_pad_pause_task(self->srcpad);
            return;
        }
        self->need_caps = FALSE;
    }
    if (self->need_segment) {
        GstEvent* event = gst_event_new_segment(&self->segment);
        if (self->seqnum != 0)
            gst_event_set_seqnum(event, self->seqnum);
        gst_pad_push_event(self->srcpad, event);
        self->need_segment = FALSE;
    }
    if (self->need_tags) {
        quillmere_module_info info;
        quillmere_module_get_info(self->module, &info);
        GST_OBJECT_LOCK(self);
        gint64 end = self->end_frame;
        GST_OBJECT_UNLOCK(self);
        gst_pad_push_event(self->srcpad, gst_event_new_tag(module_tags(self->module, &info, end)));
        self->need_tags = FALSE;
    }

    GST_OBJECT_LOCK(self);
    gint64 start = self->next_frame;
    GST_OBJECT_UNLOCK(self);
    gint64 want = BUFFER_FRAMES;
    if (self->stop_frame >= 0 && self->stop_frame - start < want)
        want = MAX(self->stop_frame - start, 0);
    gsize frame_bytes = self->float_out ? 2 * sizeof(float) : 2 * sizeof(int16_t);
    GstBuffer* buffer = gst_buffer_new_allocate(NULL, (gsize)BUFFER_FRAMES * frame_bytes, NULL);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    int32_t made;
    if (self->float_out) {
        float* out = (float*)map.data;
        made = quillmere_player_render_float(self->player, out, (int32_t)want);
        /* Full scale is +-32768 in the engine, +-1 in GStreamer: a power of two, so exact. */
        for (int32_t i = 0; i < 2 * made; i++)
            out[i] /= 32768.0f;
    } else {
        made = quillmere_player_render(self->player, (int16_t*)map.data, (int32_t)want);
    }
    gst_buffer_unmap(buffer, &map);
    if (made <= 0) {
        gst_buffer_unref(buffer);
        GST_DEBUG_OBJECT(self, "end at frame %" G_GINT64_FORMAT, start);
        finish(self);
        gst_pad_pause_task(self->srcpad);
        return;
    }
    gst_buffer_set_size(buffer, (gsize)made * frame_bytes);
    GST_BUFFER_PTS(buffer) = frame_time(start);
    GST_BUFFER_DURATION(buffer) = frame_time(start + made) - frame_time(start);
    GST_BUFFER_OFFSET(buffer) = (guint64)start;
    GST_BUFFER_OFFSET_END(buffer) = (guint64)(start + made);
    if (self->discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        self->discont = FALSE;
    }
    GST_OBJECT_LOCK(self);
    self->next_frame = start + made;
    GST_OBJECT_UNLOCK(self);
    self->segment.position = frame_time(start + made);

    GstFlowReturn flow = gst_pad_push(self->srcpad, buffer);
    if (flow != GST_FLOW_OK) {
        GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
        gst_pad_pause_task(self->srcpad);
        if (flow == GST_FLOW_EOS) {
            finish(self);
        } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
            GST_ELEMENT_FLOW_ERROR(self, flow);
            gst_pad_push_event(self->srcpad, gst_event_new_eos());
        }
    }
}

static gboolean src_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active)
{
    (void)parent;
    (void)mode;
    return active ? TRUE : gst_pad_stop_task(pad);
}

/* ---- Seeking and queries --------------------------------------------------------------------------- */

static gboolean do_seek(QuillmereDec* self, GstEvent* event)
{
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format != GST_FORMAT_TIME || rate <= 0.0) {
        GST_DEBUG_OBJECT(self, "refusing a seek in %s at rate %g", gst_format_get_name(format), rate);
        return FALSE;
    }
    if (self->player == NULL)
        return FALSE;   /* nothing loaded yet */
    guint32 seqnum = gst_event_get_seqnum(event);
    gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush) {
        GstEvent* flush_start = gst_event_new_flush_start();
        gst_event_set_seqnum(flush_start, seqnum);
        gst_pad_push_event(self->srcpad, flush_start);
    } else {
        gst_pad_pause_task(self->srcpad);
    }
    GST_PAD_STREAM_LOCK(self->srcpad);
    if (self->player == NULL) {   /* released while we waited */
        GST_PAD_STREAM_UNLOCK(self->srcpad);
        return FALSE;
    }
    GstSegment segment = self->segment;
    gst_segment_do_seek(&segment, rate, format, flags, start_type, start, stop_type, stop, NULL);
    gint64 frame = time_frame(segment.position);
    GST_DEBUG_OBJECT(self, "seek to %" GST_TIME_FORMAT ": frame %" G_GINT64_FORMAT, GST_TIME_ARGS(segment.position), frame);
    /* False past the end: the player then stands at the end, and the task ends the stream. */
    quillmere_player_seek(self->player, frame);
    segment.start = segment.position;
    segment.time = segment.position;
    self->segment = segment;
    self->stop_frame = GST_CLOCK_TIME_IS_VALID(segment.stop) ? time_frame(segment.stop) : -1;
    self->seqnum = seqnum;
    self->need_segment = self->discont = TRUE;
    GST_OBJECT_LOCK(self);
    self->next_frame = frame;
    GST_OBJECT_UNLOCK(self);
    if (flush) {
        GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flush_stop, seqnum);
        gst_pad_push_event(self->srcpad, flush_stop);
    }
    if (flags & GST_SEEK_FLAG_SEGMENT) {
        GstMessage* message = gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME, segment.position);
        gst_message_set_seqnum(message, seqnum);
        gst_element_post_message(GST_ELEMENT(self), message);
    }
    gst_pad_start_task(self->srcpad, render_loop, self, NULL);
    GST_PAD_STREAM_UNLOCK(self->srcpad);
    return TRUE;
}

static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
    QuillmereDec* self = QUILLMERE_DEC(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        gboolean done = do_seek(self, event);
        gst_event_unref(event);
        return done;
    }
    /* Upstream holds a file that has been read whole: nothing else goes there. */
    if (GST_EVENT_TYPE(event) == GST_EVENT_QOS || GST_EVENT_TYPE(event) == GST_EVENT_NAVIGATION ||
        GST_EVENT_TYPE(event) == GST_EVENT_LATENCY || GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE) {
        if (GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE)
            self->need_caps = TRUE;
        gst_event_unref(event);
        return TRUE;
    }
    return gst_pad_event_default(pad, parent, event);
}

static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query)
{
    QuillmereDec* self = QUILLMERE_DEC(parent);
    GstFormat format;
    GST_OBJECT_LOCK(self);
    gboolean loaded = self->subsongs > 0;
    gint64 next = self->next_frame, end = self->end_frame;
    GST_OBJECT_UNLOCK(self);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION:
        gst_query_parse_duration(query, &format, NULL);
        if (!loaded || end < 0 || (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT))
            return FALSE;
        gst_query_set_duration(query, format, format == GST_FORMAT_TIME ? (gint64)frame_time(end) : end);
        return TRUE;
    case GST_QUERY_POSITION:
        gst_query_parse_position(query, &format, NULL);
        if (!loaded || (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT))
            return FALSE;
        gst_query_set_position(query, format, format == GST_FORMAT_TIME ? (gint64)frame_time(next) : next);
        return TRUE;
    case GST_QUERY_SEEKING:
        gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
        if (format != GST_FORMAT_TIME)
            return FALSE;
        gst_query_set_seeking(query, format, loaded, 0, loaded && end >= 0 ? (gint64)frame_time(end) : -1);
        return TRUE;
    case GST_QUERY_SEGMENT:
        return FALSE;
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

/* ---- The sink pad: collecting the file ------------------------------------------------------------- */

static GstFlowReturn sink_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer)
{
    (void)pad;
    QuillmereDec* self = QUILLMERE_DEC(parent);
    if (self->module != NULL) {   /* loaded already: what follows is not part of the file */
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    if (gst_adapter_available(self->adapter) + gst_buffer_get_size(buffer) > MAX_FILE_BYTES) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, STREAM, TOO_LAZY, ("The stream is larger than any XM module (512 MiB)"), (NULL));
        return GST_FLOW_ERROR;
    }
    gst_adapter_push(self->adapter, buffer);
    return GST_FLOW_OK;
}

static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
    QuillmereDec* self = QUILLMERE_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        gst_event_unref(event);
        if (self->module != NULL)
            return TRUE;
        /* On failure the error is on the bus, and nothing goes downstream: an EOS there would let the
         * sinks preroll on nothing while the application tears the pipeline down. */
        if (!load_module(self))
            return FALSE;
        return gst_pad_start_task(self->srcpad, render_loop, self, NULL);
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_FLUSH_START:
    case GST_EVENT_FLUSH_STOP:
        /* Upstream's bytes, their segment and flushes are ours alone: the output has its own. */
        gst_event_unref(event);
        return TRUE;
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

/* ---- The element ------------------------------------------------------------------------------------- */

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition)
{
    QuillmereDec* self = QUILLMERE_DEC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        gst_adapter_clear(self->adapter);
        self->seqnum = 0;
    }
    GstStateChangeReturn result = GST_ELEMENT_CLASS(quillmere_dec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        /* Both pads are inactive now, so no EOS from upstream can start the task again. */
        gst_pad_stop_task(self->srcpad);
        release_module(self);
        gst_adapter_clear(self->adapter);
    }
    return result;
}

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* property)
{
    QuillmereDec* self = QUILLMERE_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_SUBSONG: self->subsong = g_value_get_int(value); break;
    case PROP_REPEAT: self->repeat = g_value_get_int(value); break;
    case PROP_COMPAT: self->compat = g_value_get_enum(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* property)
{
    QuillmereDec* self = QUILLMERE_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_SUBSONG: g_value_set_int(value, self->subsong); break;
    case PROP_SUBSONGS: g_value_set_int(value, self->subsongs); break;
    case PROP_REPEAT: g_value_set_int(value, self->repeat); break;
    case PROP_COMPAT: g_value_set_enum(value, self->compat); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void finalize(GObject* object)
{
    QuillmereDec* self = QUILLMERE_DEC(object);
    release_module(self);
    g_object_unref(self->adapter);
    G_OBJECT_CLASS(quillmere_dec_parent_class)->finalize(object);
}

static void quillmere_dec_class_init(QuillmereDecClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    element_class->change_state = change_state;

    g_object_class_install_property(object_class, PROP_SUBSONG,
        g_param_spec_int("subsong", "Subsong",
                         "Which subsong to play (0 = the one from order 0); read when the file has been collected",
                         0, 255, 0, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));
    g_object_class_install_property(object_class, PROP_SUBSONGS,
        g_param_spec_int("subsongs", "Subsongs", "How many subsongs the module holds (0 until it is loaded)",
                         0, 256, 0, G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(object_class, PROP_REPEAT,
        g_param_spec_int("repeat", "Repeat count",
                         "How often the song plays again after the first time (-1: for ever, with no duration)",
                         -1, G_MAXINT, 0, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));
    g_object_class_install_property(object_class, PROP_COMPAT,
        g_param_spec_enum("compat", "Behaviour set",
                          "How the song plays where replayers differ; read when the file has been collected",
                          QUILLMERE_TYPE_COMPAT, QUILLMERE_COMPAT_FT2,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "Quillmere XM decoder", "Codec/Decoder/Audio",
        "Plays XM (Extended Module) music with the Quillmere replayer: exactly the engine's frames, exact seeking",
        "The Quillmere authors <authors@quillmere.example.org>");
    GST_DEBUG_CATEGORY_INIT(quillmere_dec_debug, "quillmeredec", 0, "Quillmere XM decoder");
}

static void quillmere_dec_init(QuillmereDec* self)
{
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, sink_chain);
    gst_pad_set_event_function(self->sinkpad, sink_event);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(self->srcpad, src_event);
    gst_pad_set_query_function(self->srcpad, src_query);
    gst_pad_set_activatemode_function(self->srcpad, src_activate_mode);
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

    self->adapter = gst_adapter_new();
    self->end_frame = -1;
    self->stop_frame = -1;
    self->compat = QUILLMERE_COMPAT_FT2;
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
}
