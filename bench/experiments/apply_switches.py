#!/usr/bin/env python3
"""Adds the benchmark's environment switches and traces to a COPY of the program's src/.

    apply_switches.py COPY/src

bench/run applies this to a copy of src/ and builds it as the experimental program; src/ itself
is never touched. With none of the variables set the program behaves as the release build.
Edits are anchored on lines of the sources rather than on a diff, so they survive unrelated
changes; a missing anchor is reported and bench/run then skips what needs the experimental
build.

  TV_EXP_CACHE_MODEL=document-viewer|document-browser|web-browser
  TV_EXP_NO_PAGE_CACHE=1              webkit_settings_set_enable_page_cache(FALSE)
  TV_EXP_HW_ACCEL=never|always        webkit_settings_set_hardware_acceleration_policy
  TV_EXP_MEMORY_LIMIT_MIB=N           WebKitMemoryPressureSettings memory limit
  TV_EXP_TRACE=1                      one "tv-trace" line on stderr per long page text: when its
                                      first and last piece reached the program, the time
                                      converting pieces, when its handling ended (the file in
                                      place and the window told), the main loop's longest stall
                                      while it arrived
  TV_EXP_STALLS=1                     a 1 ms timer on the main loop; every 200 ms one
                                      "tv-stall t=<wall clock, us> gap=<us>" line with the
                                      longest gap between its ticks since the line before
  TV_EXP_START_TRACE=1                one "tv-start <phase> <CLOCK_MONOTONIC, us>" line for
                                      each step of start-up, up to the first page's load
"""
import os
import sys

src = sys.argv[1]

TRACE_HPP = r'''// Traces of the experimental build (bench/experiments/apply_switches.py); not in the program.
#pragma once

#include <glib.h>

#include <cstddef>

namespace tarno_vesk::exp {

void mark(const char* phase);
void start_stall_monitor();
void piece_arrived();
void add_convert(gint64 us);
void text_complete(std::size_t bytes);
void text_handled();

}  // namespace tarno_vesk::exp
'''

TRACE_CPP = r'''#include "webview/exp_trace.hpp"

#include <algorithm>

namespace tarno_vesk::exp {
namespace {

struct Trace {
    bool arriving = false;
    gint64 first = 0, arrived = 0, convert = 0, max_gap = 0;
    std::size_t bytes = 0;
};
Trace trace;

struct Stalls {
    gint64 last_tick = 0, max_gap = 0;
};
Stalls stalls;

gboolean tick(gpointer) {
    const gint64 now = g_get_monotonic_time();
    const gint64 gap = now - stalls.last_tick;
    stalls.max_gap = std::max(stalls.max_gap, gap);
    if (trace.arriving) trace.max_gap = std::max(trace.max_gap, gap);
    stalls.last_tick = now;
    return G_SOURCE_CONTINUE;
}

gboolean report(gpointer) {
    tick(nullptr);
    if (g_getenv("TV_EXP_STALLS")) {
        g_printerr("tv-stall t=%" G_GINT64_FORMAT " gap=%" G_GINT64_FORMAT "\n",
                   g_get_real_time(), stalls.max_gap);
    }
    stalls.max_gap = 0;
    return G_SOURCE_CONTINUE;
}

}  // namespace

void mark(const char* phase) {
    static bool first_load_done = false;
    if (first_load_done || !g_getenv("TV_EXP_START_TRACE")) return;
    if (g_str_equal(phase, "load-finished")) first_load_done = true;
    g_printerr("tv-start %s %" G_GINT64_FORMAT "\n", phase, g_get_monotonic_time());
}

void start_stall_monitor() {
    if (!g_getenv("TV_EXP_STALLS") && !g_getenv("TV_EXP_TRACE")) return;
    stalls.last_tick = g_get_monotonic_time();
    g_timeout_add(1, tick, nullptr);
    g_timeout_add(200, report, nullptr);
}

void piece_arrived() {
    if (trace.arriving) return;
    trace = Trace{true, g_get_real_time(), 0, 0, 0, 0};
    tick(nullptr);
}

void add_convert(gint64 us) {
    trace.convert += us;
}

void text_complete(std::size_t bytes) {
    tick(nullptr);
    trace.arriving = false;
    trace.arrived = g_get_real_time();
    trace.bytes = bytes;
}

void text_handled() {
    if (!g_getenv("TV_EXP_TRACE") || trace.first == 0) return;
    g_printerr("tv-trace first=%" G_GINT64_FORMAT " arrived=%" G_GINT64_FORMAT
               " handled=%" G_GINT64_FORMAT " convert=%" G_GINT64_FORMAT
               " max_gap=%" G_GINT64_FORMAT " bytes=%zu\n",
               trace.first, trace.arrived, g_get_real_time(), trace.convert, trace.max_gap,
               trace.bytes);
    trace = Trace{};
}

}  // namespace tarno_vesk::exp
'''


class Patch:
    def __init__(self, relative):
        self.path = os.path.join(src, relative)
        with open(self.path) as f:
            self.text = f.read()

    def insert(self, anchor, code, before=False):
        if self.text.count(anchor) != 1:
            sys.exit('apply_switches: anchor not found once in %s: %r' % (self.path, anchor))
        self.text = self.text.replace(anchor, code + anchor if before else anchor + code)

    def replace(self, anchor, text):
        if self.text.count(anchor) != 1:
            sys.exit('apply_switches: anchor not found once in %s: %r' % (self.path, anchor))
        self.text = self.text.replace(anchor, text)

    def save(self):
        with open(self.path, 'w') as f:
            f.write(self.text)


with open(os.path.join(src, 'ui/webview/exp_trace.hpp'), 'w') as f:
    f.write(TRACE_HPP)
with open(os.path.join(src, 'ui/webview/exp_trace.cpp'), 'w') as f:
    f.write(TRACE_CPP)
cmake = Patch('ui/CMakeLists.txt')
cmake.insert('    app/app.cpp\n', '    webview/exp_trace.cpp\n', before=True)
cmake.save()

# The engine's switches, after every setting the program makes, so the switches win.
web_view = Patch('ui/webview/web_view.cpp')
web_view.insert('#include "platform/files.hpp"\n', '#include <cstdlib>\n\n', before=True)
web_view.insert('    engine.context.reset(webkit_web_context_new());\n', '''    if (const char* mib = g_getenv("TV_EXP_MEMORY_LIMIT_MIB")) {
        WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(pressure, std::atoi(mib));
        engine.context.reset(WEBKIT_WEB_CONTEXT(
            g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr)));
        webkit_memory_pressure_settings_free(pressure);
    }
    if (const char* model = g_getenv("TV_EXP_CACHE_MODEL")) {
        webkit_web_context_set_cache_model(
            engine.context.get(),
            g_str_equal(model, "document-viewer")    ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
            : g_str_equal(model, "document-browser") ? WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER
                                                     : WEBKIT_CACHE_MODEL_WEB_BROWSER);
    }
''')
web_view.insert('    // Autoplay needs the site policy as well as the setting.\n', '''    if (g_getenv("TV_EXP_NO_PAGE_CACHE")) webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    if (const char* policy = g_getenv("TV_EXP_HW_ACCEL")) {
        webkit_settings_set_hardware_acceleration_policy(
            settings.get(), g_str_equal(policy, "never") ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                         : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    }
''', before=True)
web_view.insert('#include "platform/files.hpp"\n', '#include "webview/exp_trace.hpp"\n')
web_view.insert('    engine.context.reset(webkit_web_context_new());\n', '    exp::mark("web-context");\n')
web_view.save()

window = Patch('ui/window/main_window.cpp')
window.insert('#include "window/main_window.hpp"\n', '#include "webview/exp_trace.hpp"\n')
window.insert('    adw_init();\n', '    exp::mark("libadwaita");\n')
window.save()

# Start-up, step by step, and the main loop's stalls.
main = Patch('main.cpp')
main.insert('#include "webview/backup_notice.hpp"\n', '#include "webview/exp_trace.hpp"\n')
main.insert('    using namespace tarno_vesk;\n', '    exp::mark("main");\n')
main.insert('    start.profile_folder = profile_folder_path(start.data_dir);\n',
            '    exp::mark("data-dir");\n')
main.insert('    start.later_starts = claim.listener.get();\n', '    exp::mark("instance-claimed");\n')
main.insert('    start.app_url = resolve_app_url(start.data_dir);\n', '    exp::mark("address");\n')
main.insert('    if (!open_display(error)) fail_start_up("failed to build window", error);\n',
            '    exp::mark("display");\n')
main.insert('    App& app = start.app;\n', '    exp::start_stall_monitor();\n')
main.insert('    app.engine = create_engine(start.profile_folder, start.gpu_rendering);\n',
            '    exp::mark("engine");\n')
main.insert('    open_app(start.app, gtk_app);\n', '    exp::mark("activate");\n', before=True)
main.insert('    open_app(start.app, gtk_app);\n', '    exp::mark("window-shown");\n')
# A long text's handling ends when the window has been told.
main.replace('[&app, outcome = command->finish()] { show_outcome(app, outcome); };',
             '[&app, outcome = command->finish()] { show_outcome(app, outcome); exp::text_handled(); };')
main.save()

page = Patch('ui/webview/page.cpp')
page.insert('#include "webview/engine_quirks.hpp"\n', '#include "webview/exp_trace.hpp"\n')
page.insert('    const bool document_changed = navigation_load_changed(page, event);\n', '''    exp::mark(event == WEBKIT_LOAD_STARTED     ? "load-started"
              : event == WEBKIT_LOAD_COMMITTED ? "load-committed"
              : event == WEBKIT_LOAD_FINISHED  ? "load-finished"
                                               : "load-redirected");
''')
page.insert('    load_start_address(*page);\n', '    exp::mark("page-requested");\n')
page.insert('    page->web_view = new_web_view(engine, content.get());\n', '    exp::mark("web-view");\n')
page.save()

# The pieces of a long text: when they arrive and what converting them costs.
channel = Patch('ui/webview/channel.cpp')
channel.insert('#include "webview/engine_quirks.hpp"\n', '#include "webview/exp_trace.hpp"\n')
channel.insert('    Page& page = *static_cast<Page*>(data);\n    Channel& channel = page.channel;\n    std::optional<Arrival> arrival = read_arrival(value);\n',
               '    if (arrival && arrival->kind != PieceKind::whole) exp::piece_arrived();\n')
channel.insert('    GBytesPtr bytes = text_bytes(items[1].get());\n',
               '    const gint64 exp_entered = g_get_monotonic_time();\n', before=True)
channel.insert('    GBytesPtr bytes = text_bytes(items[1].get());\n',
               '    exp::add_convert(g_get_monotonic_time() - exp_entered);\n')
channel.insert('    text->finish();\n', '    exp::text_complete(channel.pieces.bytes);\n', before=True)
channel.save()
