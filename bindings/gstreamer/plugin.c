/* The quillmere GStreamer plug-in: the XM type finder and the quillmeredec decoder. */
#include <gst/gst.h>

#include "quillmere_dec.h"
#include "xm_typefind.h"

#ifndef PACKAGE
/* Used when the build does not define PACKAGE, which GST_PLUGIN_DEFINE needs. */
#define PACKAGE "quillmere"
#endif

static gboolean plugin_init(GstPlugin* plugin)
{
    /* The decoder is registered only after the type finder; either failure makes the plug-in fail
       to load. */
    return quillmere_xm_typefind_register(plugin) &&
           gst_element_register(plugin, "quillmeredec", GST_RANK_PRIMARY, QUILLMERE_TYPE_DEC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quillmere,
                  "XM (Extended Module) music through the Quillmere replayer, exact to the bit",
                  plugin_init, QUILLMERE_PLUGIN_VERSION, "MIT/X11", "quillmere", "https://quillmere.example.org/")
