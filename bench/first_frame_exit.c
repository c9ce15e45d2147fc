// Preloaded into the program and into each floor program alike (LD_PRELOAD): ends the process
// as soon as its first frame has reached the X server, so that the time from spawn to exit is
// the time from start to first frame. Qt's xcb backing store shows a frame either with an
// MIT-SHM put straight into the window or by copying its server-side pixmap into it.
//
// Before exiting it appends "rss_kb private_dirty_kb private_clean_kb" of the process at that
// moment to the file named by BENCH_REPORT, if set.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>

// From xcb/shm.h, which Debian ships in a package of its own.
typedef uint32_t xcb_shm_seg_t;

static long fieldKb(const char* file, const char* name) {
    FILE* in = fopen(file, "r");
    if (!in) return -1;
    char line[256];
    long total = -1;
    const size_t length = strlen(name);
    while (fgets(line, sizeof line, in)) {
        if (strncmp(line, name, length) == 0) total = (total < 0 ? 0 : total) + atol(line + length);
    }
    fclose(in);
    return total;
}

// The real function: Qt's xcb plugin and the libraries it brings are loaded with dlopen, out of
// the reach of RTLD_NEXT, so the library already in the process is asked directly.
static void* realFunction(const char* library, const char* name) {
    void* function = dlsym(RTLD_NEXT, name);
    if (function) return function;
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    function = handle ? dlsym(handle, name) : NULL;
    if (!function) {
        fprintf(stderr, "first_frame_exit: %s not found\n", name);
        _exit(4);
    }
    return function;
}

// Tray icons are small windows that may be painted before the main window; only a frame of at
// least this many pixels counts.
enum { kMinFramePixels = 200 * 200 };

static _Noreturn void reportAndExit(xcb_connection_t* connection) {
    // A round trip: once its reply is back, the server has handled the image request before it.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), NULL));
    const char* report = getenv("BENCH_REPORT");
    if (report && *report) {
        const long rss = fieldKb("/proc/self/smaps_rollup", "Rss:");
        const long clean = fieldKb("/proc/self/smaps_rollup", "Private_Clean:");
        const long dirty = fieldKb("/proc/self/smaps_rollup", "Private_Dirty:");
        char line[96];
        const int n = snprintf(line, sizeof line, "%ld %ld %ld\n", rss, dirty, clean);
        const int fd = open(report, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (write(fd, line, (size_t)n) != n) _exit(3);
            close(fd);
        }
    }
    _exit(0);
}

xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t* c, xcb_drawable_t drawable, xcb_gcontext_t gc,
                                    uint16_t total_width, uint16_t total_height, uint16_t src_x,
                                    uint16_t src_y, uint16_t src_width, uint16_t src_height,
                                    int16_t dst_x, int16_t dst_y, uint8_t depth, uint8_t format,
                                    uint8_t send_event, xcb_shm_seg_t shmseg, uint32_t offset) {
    typedef xcb_void_cookie_t (*Real)(xcb_connection_t*, xcb_drawable_t, xcb_gcontext_t, uint16_t,
                                      uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, int16_t,
                                      int16_t, uint8_t, uint8_t, uint8_t, xcb_shm_seg_t, uint32_t);
    const Real real = (Real)realFunction("libxcb-shm.so.0", "xcb_shm_put_image");
    const xcb_void_cookie_t cookie =
        real(c, drawable, gc, total_width, total_height, src_x, src_y, src_width, src_height, dst_x,
             dst_y, depth, format, send_event, shmseg, offset);
    if ((int)src_width * src_height >= kMinFramePixels) reportAndExit(c);
    return cookie;
}

xcb_void_cookie_t xcb_copy_area(xcb_connection_t* c, xcb_drawable_t src, xcb_drawable_t dst,
                                xcb_gcontext_t gc, int16_t src_x, int16_t src_y, int16_t dst_x,
                                int16_t dst_y, uint16_t width, uint16_t height) {
    typedef xcb_void_cookie_t (*Real)(xcb_connection_t*, xcb_drawable_t, xcb_drawable_t,
                                      xcb_gcontext_t, int16_t, int16_t, int16_t, int16_t, uint16_t,
                                      uint16_t);
    const Real real = (Real)realFunction("libxcb.so.1", "xcb_copy_area");
    const xcb_void_cookie_t cookie =
        real(c, src, dst, gc, src_x, src_y, dst_x, dst_y, width, height);
    if ((int)width * height >= kMinFramePixels) reportAndExit(c);
    return cookie;
}
