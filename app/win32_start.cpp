// The Windows program's start, in place of the C runtime's start-up objects (linked with
// -nostartfiles). Those bring about 8 KB the program has no use for: a relocator for data imported
// from DLLs (it imports functions only), thread-local storage callbacks (it has no thread-local
// data), a crash filter turning exceptions into signals, and a math error hook. msvcrt.dll sets
// itself up when it is loaded, so its stdio, heap and environment work without them.
#include <cstddef>
#include <cstdlib>

int main(int argc, char** argv);

extern "C" {

// msvcrt.dll's own start-up call: the command line split as the C runtime does, without wildcard
// expansion.
struct StartupInfo {
    int newMode;
};
int __getmainargs(int* argc, char*** argv, char*** environment, int expandWildcards, StartupInfo* info);
void __set_app_type(int type);

// The linker's table of static constructors: -1, the constructors, then a null entry. GCC calls
// __main first thing in main.
extern void (*__CTOR_LIST__[])();

void __main()
{
    static bool done = false;
    if (done) return;
    done = true;
    size_t count = 0;
    while (__CTOR_LIST__[count + 1] != nullptr) ++count;
    for (size_t i = count; i > 0; --i) __CTOR_LIST__[i]();   // last first, as the runtime's own does
}

void mainCRTStartup()
{
    // The x87 unit as the runtime's start-up leaves it (64-bit precision); only the rounding helpers
    // use it, and their results do not depend on it, but the state stays the same as before.
    __asm__ volatile("fninit");
    __set_app_type(1);   // a console program: the runtime's messages go to stderr
    int argc = 0;
    char** argv = nullptr;
    char** environment = nullptr;
    StartupInfo info = {0};
    if (__getmainargs(&argc, &argv, &environment, 0, &info) < 0) std::exit(255);
    std::exit(main(argc, argv));
}

}
