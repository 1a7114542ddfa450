/* quillmere._quillmere: the C library's module and player objects, one to one, for the Python
 * layer in quillmere/__init__.py (which gives them their Pythonic shape). Rendering releases the
 * GIL; each player has a lock of its own, since the library lets one thread at a time use a player. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>

#include <quillmere/quillmere.h>

static PyObject* LoadError;   /* quillmere.LoadError, a ValueError with .code */

/* ---- Module ----------------------------------------------------------------------------------- */

typedef struct {
    PyObject_HEAD
    quillmere_module* module;
} ModuleObject;

static int Module_init(ModuleObject* self, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"data", NULL};
    Py_buffer data;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*:Module", keywords, &data))
        return -1;
    /* `__init__` can be called again on a live object, so a second call is refused rather than
       leaking or replacing the loaded module; the buffer taken by "y*" must still be released on
       this path. */
    if (self->module != NULL) {
        PyBuffer_Release(&data);
        PyErr_SetString(PyExc_RuntimeError, "Module is already initialised");
        return -1;
    }
    int32_t error = QUILLMERE_OK;
    quillmere_module* module;
    /* The load runs without the GIL; the Py_buffer keeps the caller's bytes valid until
       PyBuffer_Release below, which is why the release comes only after the load returns. */
    Py_BEGIN_ALLOW_THREADS
    module = quillmere_module_load(data.buf, (size_t)data.len, &error);
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&data);
    if (module == NULL) {
        /* The exception is built with args (code, reason) and then given the same values as
           `.code` and `.reason` attributes. If building any of them fails, the attributes are
           skipped, and when the exception itself could not be made, the error left by that failed
           call is what propagates. */
        PyObject* exception = PyObject_CallFunction(LoadError, "is", (int)error, quillmere_error_text(error));
        PyObject* code = PyLong_FromLong(error);
        PyObject* reason = PyUnicode_FromString(quillmere_error_text(error));
        if (exception != NULL && code != NULL && reason != NULL) {
            PyObject_SetAttrString(exception, "code", code);
            PyObject_SetAttrString(exception, "reason", reason);
        }
        Py_XDECREF(code);
        Py_XDECREF(reason);
        if (exception != NULL) {
            PyErr_SetObject(LoadError, exception);
            Py_DECREF(exception);
        }
        return -1;
    }
    self->module = module;
    return 0;
}

static void Module_dealloc(ModuleObject* self)
{
    /* The C module is freed here, after every Player holding this object has dropped its reference
       to it. */
    quillmere_module_free(self->module);
    Py_TYPE(self)->tp_free((PyObject*)self);
}

/* Every Module method calls this first: a Module made by `tp_new` whose `__init__` failed or never
   ran has a NULL module pointer. */
static int check_module(ModuleObject* self)
{
    if (self->module == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "Module was not initialised");
        return -1;
    }
    return 0;
}

static PyObject* Module_info(ModuleObject* self, PyObject* unused)
{
    (void)unused;
    if (check_module(self) < 0)
        return NULL;
    quillmere_module_info info;
    quillmere_module_get_info(self->module, &info);
    /* The "y" codes read title and tracker as NUL-ended C strings and return them as bytes,
       undecoded; the `Py_True`/`Py_False` values given to "O" are not stolen by Py_BuildValue. */
    return Py_BuildValue("{s:y,s:y,s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:O,s:L,s:O,s:L}",
                         "title", info.title, "tracker", info.tracker, "version", (int)info.version,
                         "channels", (int)info.channels, "orders", (int)info.orders, "restart", (int)info.restart,
                         "patterns", (int)info.patterns, "instruments", (int)info.instruments,
                         "samples", (int)info.samples, "speed", (int)info.speed, "tempo", (int)info.tempo,
                         "linear", info.linear ? Py_True : Py_False, "duration_frames", (long long)info.duration_frames,
                         "duration_bounded", info.duration_bounded ? Py_True : Py_False,
                         "truncated_at", (long long)info.truncated_at);
}

static PyObject* Module_name(ModuleObject* self, PyObject* args)
{
    /* A sample of -1 is passed through unchanged when the caller gives only the instrument. */
    int index, sample = -1;
    if (!PyArg_ParseTuple(args, "i|i:name", &index, &sample) || check_module(self) < 0)
        return NULL;
    const char* name = quillmere_module_name(self->module, index, sample);
    /* A NULL name from the library becomes None rather than an exception. */
    if (name == NULL)
        Py_RETURN_NONE;
    return PyBytes_FromString(name);
}

static PyObject* Module_subsongs(ModuleObject* self, PyObject* unused)
{
    (void)unused;
    if (check_module(self) < 0)
        return NULL;
    int32_t count = quillmere_module_subsong_count(self->module);
    /* If the list cannot be made, the loop does not run and NULL is returned with Python's error
       set. */
    PyObject* list = PyList_New(count);
    for (int32_t i = 0; list != NULL && i < count; i++) {
        quillmere_subsong subsong;
        quillmere_module_get_subsong(self->module, i, &subsong);
        /* Each subsong becomes a tuple (first_order, duration_frames, bounded, orders), the shape
           the method's docstring names. */
        PyObject* item = Py_BuildValue("(iLOi)", (int)subsong.first_order, (long long)subsong.duration_frames,
                                       subsong.duration_bounded ? Py_True : Py_False, (int)subsong.orders);
        if (item == NULL) {
            Py_CLEAR(list);
            break;
        }
        /* PyList_SET_ITEM steals the item's reference, so nothing is decref'd here; on a failed
           item the whole list is cleared and NULL returned. */
        PyList_SET_ITEM(list, i, item);
    }
    return list;
}

static PyMethodDef Module_methods[] = {
    {"info", (PyCFunction)Module_info, METH_NOARGS, "info() -> dict: the module's facts"},
    {"name", (PyCFunction)Module_name, METH_VARARGS,
     "name(instrument, sample=-1) -> bytes | None: an instrument's name, or its sample's"},
    {"subsongs", (PyCFunction)Module_subsongs, METH_NOARGS,
     "subsongs() -> list of (first_order, duration_frames, bounded, orders)"},
    {NULL, NULL, 0, NULL},
};

static PyTypeObject ModuleType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "quillmere._quillmere.Module",
    .tp_doc = "Module(data): a loaded XM module (the library's quillmere_module); read only once loaded.",
    .tp_basicsize = sizeof(ModuleObject),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_new = PyType_GenericNew,
    .tp_init = (initproc)Module_init,
    .tp_dealloc = (destructor)Module_dealloc,
    .tp_methods = Module_methods,
};

/* ---- Player ----------------------------------------------------------------------------------- */

typedef struct {
    PyObject_HEAD
    PyObject* module;            /* the ModuleObject it plays: kept alive while the player lives */
    /* Non-NULL only when lock is also allocated, so enter can rely on the lock once it has checked
       this pointer. */
    quillmere_player* player;
    PyThread_type_lock lock;     /* one thread at a time in the library's player calls */
} PlayerObject;

static int Player_init(PlayerObject* self, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"module", NULL};
    PyObject* module;
    /* "O!" accepts only a ModuleType instance or subclass, which makes the casts to ModuleObject
       below sound. */
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!:Player", keywords, &ModuleType, &module))
        return -1;
    if (self->player != NULL) {
        PyErr_SetString(PyExc_RuntimeError, "Player is already initialised");
        return -1;
    }
    if (check_module((ModuleObject*)module) < 0)
        return -1;
    self->lock = PyThread_allocate_lock();
    /* The player is created only when the lock was allocated; either failure is reported as
       MemoryError. */
    self->player = self->lock != NULL ? quillmere_player_create(((ModuleObject*)module)->module) : NULL;
    if (self->player == NULL) {
        PyErr_NoMemory();
        return -1;
    }
    /* The reference is taken only on success, and Player_dealloc frees the player before dropping
       it, so the C module outlives every player made from it. */
    Py_INCREF(module);
    self->module = module;
    return 0;
}

static void Player_dealloc(PlayerObject* self)
{
    quillmere_player_free(self->player);
    if (self->lock != NULL)
        PyThread_free_lock(self->lock);
    Py_XDECREF(self->module);
    Py_TYPE(self)->tp_free((PyObject*)self);
}

/* Takes the player's lock, waiting without the GIL when another thread holds it. */
static int enter(PlayerObject* self)
{
    if (self->player == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "Player was not initialised");
        return -1;
    }
    /* The lock is first tried while the GIL is still held. Waiting with the GIL would deadlock: a
       thread inside render holds the lock and must get the GIL back at Py_END_ALLOW_THREADS before
       it can call leave. */
    if (!PyThread_acquire_lock(self->lock, NOWAIT_LOCK)) {
        Py_BEGIN_ALLOW_THREADS
        PyThread_acquire_lock(self->lock, WAIT_LOCK);
        Py_END_ALLOW_THREADS
    }
    return 0;
}

/* Called only after a successful enter. */
static void leave(PlayerObject* self) { PyThread_release_lock(self->lock); }

static PyObject* Player_render(PlayerObject* self, PyObject* args)
{
    Py_buffer out;
    Py_ssize_t frames;
    int as_float;
    if (!PyArg_ParseTuple(args, "w*np:render", &out, &frames, &as_float))
        return NULL;
    /* One frame is a stereo pair: 8 bytes as two floats, 4 bytes as two int16. For example, 1000
       int16 frames need 4000 bytes, so a 3999-byte buffer is refused. */
    Py_ssize_t frame_bytes = as_float ? 2 * (Py_ssize_t)sizeof(float) : 2 * (Py_ssize_t)sizeof(int16_t);
    /* The upper bound exists because frames is cast to int32_t for the library; the length check
       keeps the engine from writing past the caller's buffer. */
    if (frames < 0 || frames > INT32_MAX || frames * frame_bytes > out.len) {
        PyBuffer_Release(&out);
        PyErr_Format(PyExc_ValueError, "the buffer holds %zd bytes, not %zd frames of %zd bytes", out.len, frames,
                     frame_bytes);
        return NULL;
    }
    /* The arguments are checked before the lock is taken; the buffer must be released on every
       exit once "w*" has acquired it. */
    if (enter(self) < 0) {
        PyBuffer_Release(&out);
        return NULL;
    }
    /* `made` may be smaller than frames; only the 2 * made values actually written are scaled, and
       a negative count leaves the scaling loop empty. */
    int32_t made;
    Py_BEGIN_ALLOW_THREADS
    if (as_float) {
        float* samples = (float*)out.buf;
        made = quillmere_player_render_float(self->player, samples, (int32_t)frames);
        /* Python's float convention: full scale at +-1, so the engine's +-32768 scale is divided
         * out (a power of two: exact). */
        for (int32_t i = 0; i < 2 * made; i++)
            samples[i] /= 32768.0f;
    } else {
        made = quillmere_player_render(self->player, (int16_t*)out.buf, (int32_t)frames);
    }
    Py_END_ALLOW_THREADS
    leave(self);
    PyBuffer_Release(&out);
    /* The library's count is returned as it came, so the caller learns how many frames are valid. */
    return PyLong_FromLong(made);
}

static PyObject* Player_seek(PlayerObject* self, PyObject* args)
{
    long long frame;
    if (!PyArg_ParseTuple(args, "L:seek", &frame) || enter(self) < 0)
        return NULL;
    bool done;
    /* Like render, seek runs without the GIL while the player lock keeps other threads out of the
       player. */
    Py_BEGIN_ALLOW_THREADS
    done = quillmere_player_seek(self->player, frame);
    Py_END_ALLOW_THREADS
    leave(self);
    return PyBool_FromLong(done);
}

static PyObject* Player_seek_order(PlayerObject* self, PyObject* args)
{
    int order, row;
    if (!PyArg_ParseTuple(args, "ii:seek_order", &order, &row) || enter(self) < 0)
        return NULL;
    bool done;
    Py_BEGIN_ALLOW_THREADS
    done = quillmere_player_seek_order(self->player, order, row);
    Py_END_ALLOW_THREADS
    leave(self);
    return PyBool_FromLong(done);
}

/* The calls that take an int and return whether the library took it. */
#define PLAYER_INT_CALL(NAME, CALL)                                                                  \
    static PyObject* Player_##NAME(PlayerObject* self, PyObject* args)                               \
    {                                                                                                \
        int value;                                                                                   \
        if (!PyArg_ParseTuple(args, "i:" #NAME, &value) || enter(self) < 0)                          \
            return NULL;                                                                             \
        bool done = CALL(self->player, value);                                                       \
        leave(self);                                                                                 \
        return PyBool_FromLong(done);                                                                \
    }
/* Unlike render and the seeks, these calls keep the GIL while they run. */
PLAYER_INT_CALL(set_repeat, quillmere_player_set_repeat)
PLAYER_INT_CALL(select_subsong, quillmere_player_select_subsong)
PLAYER_INT_CALL(jump_to_order, quillmere_player_jump_to_order)
PLAYER_INT_CALL(set_compat, quillmere_player_set_compat)

static PyObject* Player_compat(PlayerObject* self, PyObject* unused)
{
    (void)unused;
    if (enter(self) < 0)
        return NULL;
    int32_t compat = quillmere_player_get_compat(self->player);
    leave(self);
    return PyLong_FromLong(compat);
}

static PyObject* Player_set_muted(PlayerObject* self, PyObject* args)
{
    /* The "I" format converts without an overflow check, so a larger Python int is truncated to
       the low bits of an unsigned int. */
    unsigned int mask;
    if (!PyArg_ParseTuple(args, "I:set_muted", &mask) || enter(self) < 0)
        return NULL;
    bool done = quillmere_player_set_muted_channels(self->player, mask);
    leave(self);
    return PyBool_FromLong(done);
}

static PyObject* Player_restart(PlayerObject* self, PyObject* unused)
{
    (void)unused;
    if (enter(self) < 0)
        return NULL;
    bool done = quillmere_player_restart(self->player);
    leave(self);
    return PyBool_FromLong(done);
}

static PyObject* Player_status(PlayerObject* self, PyObject* unused)
{
    (void)unused;
    if (enter(self) < 0)
        return NULL;
    /* Status is copied out under the lock, so the dict is built from one consistent snapshot after
       leave. */
    quillmere_status status;
    quillmere_player_get_status(self->player, &status);
    leave(self);
    int32_t channels = 0;
    quillmere_module_info info;
    /* The module is read outside the player lock; self->module keeps its ModuleObject alive. If
       the info call fails, channels stays 0 and levels comes back empty. */
    if (quillmere_module_get_info(((ModuleObject*)self->module)->module, &info))
        channels = info.channels < QUILLMERE_STATUS_CHANNELS ? info.channels : QUILLMERE_STATUS_CHANNELS;
    /* `levels` is cut to the module's channel count, capped at QUILLMERE_STATUS_CHANNELS. For
       example, a 4-channel module gives 4 bytes whatever the array's size. */
    return Py_BuildValue("{s:i,s:i,s:i,s:i,s:i,s:L,s:d,s:L,s:O,s:i,s:I,s:y#}", "order", (int)status.order,
                         "pattern", (int)status.pattern, "row", (int)status.row, "speed", (int)status.speed,
                         "tempo", (int)status.tempo, "frame", (long long)status.frame, "seconds", status.seconds,
                         "end_frame", (long long)status.end_frame, "ended", status.ended ? Py_True : Py_False,
                         "subsong", (int)status.subsong, "muted", (unsigned int)status.muted, "levels",
                         (const char*)status.levels, (Py_ssize_t)channels);
}

static PyMethodDef Player_methods[] = {
    {"render", (PyCFunction)Player_render, METH_VARARGS,
     "render(buffer, frames, as_float) -> int: the next frames into a writable buffer (int16 pairs, or float32 "
     "pairs at full scale 1.0); returns how many were written. Releases the GIL."},
    {"seek", (PyCFunction)Player_seek, METH_VARARGS, "seek(frame) -> bool"},
    {"seek_order", (PyCFunction)Player_seek_order, METH_VARARGS, "seek_order(order, row) -> bool"},
    {"set_repeat", (PyCFunction)Player_set_repeat, METH_VARARGS, "set_repeat(count) -> bool"},
    {"select_subsong", (PyCFunction)Player_select_subsong, METH_VARARGS, "select_subsong(index) -> bool"},
    {"jump_to_order", (PyCFunction)Player_jump_to_order, METH_VARARGS, "jump_to_order(order) -> bool"},
    {"set_muted", (PyCFunction)Player_set_muted, METH_VARARGS, "set_muted(mask) -> bool"},
    {"set_compat", (PyCFunction)Player_set_compat, METH_VARARGS,
     "set_compat(set) -> bool: the behaviour set (COMPAT_EXACT, COMPAT_FT2); restarts the subsong"},
    {"compat", (PyCFunction)Player_compat, METH_NOARGS, "compat() -> int: the behaviour set in force"},
    {"restart", (PyCFunction)Player_restart, METH_NOARGS, "restart() -> bool"},
    {"status", (PyCFunction)Player_status, METH_NOARGS, "status() -> dict"},
    {NULL, NULL, 0, NULL},
};

static PyTypeObject PlayerType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "quillmere._quillmere.Player",
    .tp_doc = "Player(module): the library's quillmere_player over a Module.",
    .tp_basicsize = sizeof(PlayerObject),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_new = PyType_GenericNew,
    .tp_init = (initproc)Player_init,
    .tp_dealloc = (destructor)Player_dealloc,
    .tp_methods = Player_methods,
};

/* ---- The module ------------------------------------------------------------------------------- */

static PyObject* version(PyObject* self, PyObject* unused)
{
    (void)self;
    (void)unused;
    /* The library's version string becomes a Python str. */
    return PyUnicode_FromString(quillmere_version());
}

static PyMethodDef functions[] = {
    {"version", version, METH_NOARGS, "version() -> str: the C library's version"},
    {NULL, NULL, 0, NULL},
};

/* The -1 size means the module keeps its state in C globals such as LoadError rather than in
   per-module state. */
static struct PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "quillmere._quillmere", "The Quillmere C library's objects (see the quillmere package).",
    -1, functions, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__quillmere(void)
{
    /* Both types must be ready before the module can expose them or build instances. */
    if (PyType_Ready(&ModuleType) < 0 || PyType_Ready(&PlayerType) < 0)
        return NULL;
    PyObject* module = PyModule_Create(&definition);
    if (module == NULL)
        return NULL;
    /* LoadError derives from ValueError, so callers that catch ValueError also catch load
       failures. */
    LoadError = PyErr_NewExceptionWithDoc(
        "quillmere.LoadError", "The bytes are not a module the library can load: .code is the library's error code, .reason its "
        "sentence (args: (code, reason)).",
        PyExc_ValueError, NULL);
    /* PyModule_AddObject steals a reference on success, so each static type gets one extra
       reference to hand over. */
    Py_INCREF(&ModuleType);
    Py_INCREF(&PlayerType);
    if (LoadError == NULL || PyModule_AddObject(module, "LoadError", LoadError) < 0 ||
        PyModule_AddObject(module, "Module", (PyObject*)&ModuleType) < 0 ||
        PyModule_AddObject(module, "Player", (PyObject*)&PlayerType) < 0 ||
        PyModule_AddIntConstant(module, "MIX_RATE", QUILLMERE_MIX_RATE) < 0 ||
        PyModule_AddIntConstant(module, "BLOCK_FRAMES", QUILLMERE_BLOCK_FRAMES) < 0 ||
        PyModule_AddIntConstant(module, "COMPAT_EXACT", QUILLMERE_COMPAT_EXACT) < 0 ||
        PyModule_AddIntConstant(module, "COMPAT_FT2", QUILLMERE_COMPAT_FT2) < 0) {
        /* On any failure, only the module object is released before import reports the error. */
        Py_DECREF(module);
        return NULL;
    }
    /* The module now owns the reference PyModule_AddObject took, so this one is for the global
       that Module_init raises. */
    Py_INCREF(LoadError);
    return module;
}
