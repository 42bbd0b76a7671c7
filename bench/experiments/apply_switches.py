#!/usr/bin/env python3
"""Adds the benchmark's environment switches to a COPY of src/ui/webview/web_view.cpp.

    apply_switches.py COPY/src/ui/webview/web_view.cpp

bench/run applies this to a copy of src/ and builds it as the experimental program; src/ itself
is never touched. With none of the variables set the program behaves as the release build.
Edits are anchored on lines of web_view.cpp rather than on a diff, so they survive unrelated
changes; a missing anchor is reported and bench/run then skips the experiments.

  TV_EXP_CACHE_MODEL=document-viewer|document-browser|web-browser
  TV_EXP_NO_PAGE_CACHE=1              webkit_settings_set_enable_page_cache(FALSE)
  TV_EXP_HW_ACCEL=never|always        webkit_settings_set_hardware_acceleration_policy
  TV_EXP_MEMORY_LIMIT_MIB=N           WebKitMemoryPressureSettings memory limit
  TV_EXP_TRACE=1                      one "tv-trace" line on stderr per page text: when its first
                                      and last piece reached the program, the time converting
                                      pieces, when it was handled, the main loop's longest stall
                                      while it arrived
"""
import sys

path = sys.argv[1]
with open(path) as f:
    text = f.read()


def insert(anchor, code, before=False):
    global text
    if text.count(anchor) != 1:
        sys.exit('apply_switches: anchor not found once in web_view.cpp: %r' % anchor)
    text = text.replace(anchor, code + anchor if before else anchor + code)


insert('#include <memory>\n', '#include <algorithm>\n#include <cstdlib>\n', before=True)

CONTEXT = '    auto context = adopt(webkit_web_context_new());\n'
if text.count(CONTEXT) != 1:
    sys.exit('apply_switches: anchor not found once in web_view.cpp: %r' % CONTEXT)
text = text.replace(CONTEXT, '''    // Bench experiment switches (environment variables).
    WebKitMemoryPressureSettings* pressure = nullptr;
    if (const char* mib = g_getenv("TV_EXP_MEMORY_LIMIT_MIB")) {
        pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(pressure, std::atoi(mib));
    }
    auto context = adopt(pressure != nullptr
                             ? WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT,
                                                               "memory-pressure-settings",
                                                               pressure, nullptr))
                             : webkit_web_context_new());
    if (pressure != nullptr) webkit_memory_pressure_settings_free(pressure);
    if (const char* model = g_getenv("TV_EXP_CACHE_MODEL")) {
        webkit_web_context_set_cache_model(
            context.get(), g_str_equal(model, "document-viewer")    ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                           : g_str_equal(model, "document-browser") ? WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER
                                                                    : WEBKIT_CACHE_MODEL_WEB_BROWSER);
    }
''')

# After every setting the program makes, so the switches win.
insert('    // Autoplay needs the site policy as well as the setting.\n', '''    if (g_getenv("TV_EXP_NO_PAGE_CACHE")) webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    if (const char* policy = g_getenv("TV_EXP_HW_ACCEL")) {
        webkit_settings_set_hardware_acceleration_policy(
            settings.get(), g_str_equal(policy, "never") ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                         : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    }

''', before=True)

# The stage trace of a long text: when its first piece arrived and when its last was taken,
# the time spent converting pieces, the time its handling took once complete (finishing the
# decoding, flushing, renaming), and the longest gap between the ticks of a 1 ms timer on the
# main loop while the text was arriving (the handling at the end is not part of it).
insert('namespace tarno_vesk {\nnamespace {\n', '''
struct ExpTrace {
    bool arriving = false;
    gint64 first = 0, convert = 0, last_tick = 0, max_gap = 0;
};
ExpTrace& exp_trace() {
    static ExpTrace trace;
    return trace;
}
gboolean exp_tick(gpointer) {
    ExpTrace& t = exp_trace();
    const gint64 now = g_get_monotonic_time();
    if (t.arriving) t.max_gap = std::max(t.max_gap, now - t.last_tick);
    t.last_tick = now;
    return G_SOURCE_CONTINUE;
}
''')
insert('    GBytesPtr bytes = piece_bytes(items[1].get());\n', '''    exp_trace().convert += g_get_monotonic_time() - exp_entered;
''')
insert('void on_script_message(WebKitUserContentManager*, JSCValue* value, gpointer web_view) {\n', '''    if (!exp_trace().arriving) {
        exp_trace() = ExpTrace{true, g_get_real_time(), 0, g_get_monotonic_time(), 0};
    }
''')
insert('    GBytesPtr bytes = piece_bytes(items[1].get());\n', '''    const gint64 exp_entered = g_get_monotonic_time();
''', before=True)
insert('    text->finish();\n', '''    {
        ExpTrace& t = exp_trace();
        t.arriving = false;
        t.max_gap = std::max(t.max_gap, g_get_monotonic_time() - t.last_tick);
    }
    const gint64 exp_arrived = g_get_real_time();
''', before=True)
insert('    text->finish();\n', '''    if (g_getenv("TV_EXP_TRACE"))
        g_printerr("tv-trace first=%" G_GINT64_FORMAT " arrived=%" G_GINT64_FORMAT
                   " handled=%" G_GINT64_FORMAT " convert=%" G_GINT64_FORMAT
                   " max_gap=%" G_GINT64_FORMAT " bytes=%zu\\n",
                   exp_trace().first, exp_arrived, g_get_real_time(), exp_trace().convert,
                   exp_trace().max_gap, state.pieces.bytes);
''')
insert('    disable_pinch_zoom(GTK_WIDGET(web_view));\n', '''    if (g_getenv("TV_EXP_TRACE")) g_timeout_add(1, exp_tick, nullptr);
''')

with open(path, 'w') as f:
    f.write(text)
