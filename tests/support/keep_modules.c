/* Preloaded into flyover when its window runs under LeakSanitizer: every
 * dlclose is a no-op, so no module is unloaded before the leak check at
 * exit. GL drivers (Mesa's DRI drivers, loaded by libGLX_mesa when SDL
 * probes its OpenGL renderer) keep pointers to their allocations in their
 * own static data; once such a module is unloaded, those blocks look like
 * leaks with no module to name ("<unknown module>"), on every GL stack.
 * With the modules kept, the leak check sees what they still hold, and
 * still reports every block that nothing points to, in flyover's code or
 * anyone else's. */
#include <dlfcn.h>

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
