/* The type finder that names XM files audio/x-xm by their first bytes. */
#ifndef QUILLMERE_XM_TYPEFIND_H
#define QUILLMERE_XM_TYPEFIND_H

#include <gst/gst.h>

gboolean quillmere_xm_typefind_register(GstPlugin* plugin);

#endif
