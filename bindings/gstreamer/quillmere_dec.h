/* quillmeredec: a whole XM file in, the engine's exact frames out (see quillmere_dec.c). */
#ifndef QUILLMERE_DEC_H
#define QUILLMERE_DEC_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define QUILLMERE_TYPE_DEC (quillmere_dec_get_type())
G_DECLARE_FINAL_TYPE(QuillmereDec, quillmere_dec, QUILLMERE, DEC, GstElement)

G_END_DECLS

#endif
