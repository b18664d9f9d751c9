/* The 32-bit plugin links this in place of the compiler's crtbegin.o.

   The plugin unwinds C++ exceptions with the DWARF-2 unwinder of the static
   libgcc linked into it, which finds a function's unwind table only after
   the table was registered with it. The compiler's crtbegin.o registers the
   plugin's tables at load time, but with MinGW's shared runtime,
   libgcc_s_dw2-1.dll, whenever that is already loaded in the process, as it
   is in a host where another MinGW-built plugin brought it. Our unwinder
   then knows no table, and the first exception thrown inside the plugin,
   even one caught a few lines further, ends the host's process. This start
   file always registers them with the unwinder linked into the plugin.

   crtend.o, linked last, calls __gcc_register_frame from a constructor. */
#include <stdlib.h>

void __register_frame_info(const void* tables, void* record);
void* __deregister_frame_info(const void* tables);

/* Linked where crtbegin.o goes, so this marks the start of the tables that
   the objects after it put into .eh_frame (crtend.o ends them). */
static const char tables[] __attribute__((section(".eh_frame"), aligned(4), used)) = {};
/* The unwinder's record of the tables (six words in GCC 12's libgcc). */
static void* record[8];

static void deregisterTables(void) {
    __deregister_frame_info(tables);
}

void __gcc_register_frame(void) {
    __register_frame_info(tables, record);
    atexit(deregisterTables);
}
