/* An XM file starts with "Extended Module: " and, 20 bytes of title later, the byte 0x1A. Both are
 * checked, so that a text file that happens to begin with those words is not taken for music. */
#include "xm_typefind.h"

#include <string.h>

static const char XM_MAGIC[] = "Extended Module: ";
enum { XM_MAGIC_BYTES = sizeof XM_MAGIC - 1, XM_MARK_OFFSET = 37 };

static void xm_typefind(GstTypeFind* find, gpointer user)
{
    (void)user;
    const guint8* head = gst_type_find_peek(find, 0, XM_MARK_OFFSET + 1);
    if (head == NULL || memcmp(head, XM_MAGIC, XM_MAGIC_BYTES) != 0)
        return;
    /* Some writers put a space in place of 0x1A: still XM, a little less certain. */
    guint probability = head[XM_MARK_OFFSET] == 0x1A ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_LIKELY;
    gst_type_find_suggest_empty_simple(find, probability, "audio/x-xm");
}

gboolean quillmere_xm_typefind_register(GstPlugin* plugin)
{
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-xm");
    gboolean done = gst_type_find_register(plugin, "quillmere-xm", GST_RANK_PRIMARY, xm_typefind, "xm", caps,
                                           NULL, NULL);
    gst_caps_unref(caps);
    return done;
}
