/* Plays FILE through `filesrc ! ELEMENT ! fakesink` and reports what the bus says, one line each:
 * "warning: TEXT (DEBUG)", "error: TEXT (DEBUG)", then "eos" or "error", after tearing the pipeline
 * down. (gst-launch-1.0 itself sometimes waits for ever after an error while prerolling, whatever
 * the element, so the damaged-input checks use this instead.)
 * Usage: bus_check FILE [ELEMENT]   (default decodebin)
 * Exit status: 0 at EOS, 1 after an error, 2 when neither came within 60 s. */
#include <gst/gst.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    if (argc < 2 || argc > 3) {
        fputs("usage: bus_check FILE [ELEMENT]\n", stderr);
        return 2;
    }
    gchar* description = g_strdup_printf("filesrc name=src ! %s ! fakesink sync=false", argc == 3 ? argv[2] : "decodebin");
    GError* error = NULL;
    GstElement* pipeline = gst_parse_launch(description, &error);
    g_free(description);
    if (pipeline == NULL) {
        fprintf(stderr, "bus_check: %s\n", error->message);
        return 2;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    g_object_set(src, "location", argv[1], NULL);
    gst_object_unref(src);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    GstBus* bus = gst_element_get_bus(pipeline);
    int status = 2;
    GstClockTime deadline = gst_util_get_timestamp() + 60 * GST_SECOND;
    while (status == 2) {
        GstClockTime now = gst_util_get_timestamp();
        if (now >= deadline)
            break;
        GstMessage* message = gst_bus_timed_pop_filtered(bus, deadline - now,
                                                         GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_EOS);
        if (message == NULL)
            break;
        GError* text = NULL;
        gchar* debug = NULL;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_WARNING:
            gst_message_parse_warning(message, &text, &debug);
            printf("warning: %s (%s)\n", text->message, debug != NULL ? debug : "");
            break;
        case GST_MESSAGE_ERROR:
            gst_message_parse_error(message, &text, &debug);
            printf("error: %s (%s)\n", text->message, debug != NULL ? debug : "");
            status = 1;
            break;
        default:
            status = 0;
            break;
        }
        if (text != NULL)
            g_error_free(text);
        g_free(debug);
        gst_message_unref(message);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    puts(status == 0 ? "eos" : status == 1 ? "error" : "timeout");
    return status;
}
