#include "webview/printing.hpp"

#include <algorithm>
#include <optional>

#include "glib/gobject_ptr.hpp"
#include "platform/files.hpp"
#include "shell/download_rules.hpp"
#include "shell/file_work.hpp"
#include "shell/print_rules.hpp"
#include "text/unicode.hpp"
#include "webview/channel.hpp"
#include "webview/page.hpp"

namespace tarno_vesk {

extern const std::string_view PRINT_PAGE_SCRIPT;

namespace {

constexpr const char* SETTINGS_FILE = "print-settings.ini";
constexpr const char* HANDLER_NAME = "printPage";
// The program's own choice, beside GTK's groups in the same file.
constexpr const char* OWN_GROUP = "Tarno Vesk";
constexpr const char* DIRECT_KEY = "print-without-dialog";
constexpr const char* PAGE_PAPER_NAME = "tarno-vesk-page";
// Where GTK keeps a page set-up, with its paper, in a key file.
constexpr const char* PAGE_SETUP_GROUP = "Page Setup";

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* OFFER = "چاپ‌های بعدی بی‌پرسش با همین چاپگر";
constexpr const char* OFFER_TEXT =
    "رسیدهای بعدی بی‌آنکه پنجرهٔ چاپ باز شود با همین چاپگر و همین تنظیم‌ها چاپ می‌شوند. "
    "\u2066Ctrl+Shift+P\u2069 همیشه پنجرهٔ چاپ را باز می‌کند.";
constexpr const char* ANOTHER_PRINTER = "چاپگر دیگر";
constexpr const char* FAILED_TITLE = "چاپ بی‌پرسش انجام نشد";
constexpr const char* NOT_FOUND = "چاپگر %s پیدا نشد. پنجرهٔ چاپ باز شد تا چاپگر دیگری برگزینید.";
constexpr const char* JOB_REFUSED =
    "چاپگر %s کار چاپ را نپذیرفت (%s). پنجرهٔ چاپ باز شد تا دوباره امتحان کنید.";
// clang-format on

struct GKeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileFree>;

struct GStrvFree {
    void operator()(gchar** list) const { g_strfreev(list); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

// The kept file, or nothing where there is none yet (or it is unreadable).
GKeyFilePtr load_file(const std::string& file) {
    // Read as a regular file only: GLib's own reading would wait on a FIFO put there.
    auto text = platform::read_whole_file(file);
    GKeyFilePtr keys(g_key_file_new());
    if (!text || !g_key_file_load_from_data(keys.get(), text->data(), text->size(),
                                            G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
        return nullptr;
    }
    return keys;
}

bool save_file(GKeyFile* keys, const std::string& file) {
    gsize size = 0;
    GCharPtr text(g_key_file_to_data(keys, &size, nullptr));
    return text && platform::replace_file(file, std::string_view(text.get(), size));
}

// Copies a group of the kept file as it is.
void copy_group(GKeyFile* from, GKeyFile* to, const char* group) {
    GStrvPtr keys(g_key_file_get_keys(from, group, nullptr, nullptr));
    for (gchar** key = keys.get(); key != nullptr && *key != nullptr; ++key) {
        GCharPtr value(g_key_file_get_value(from, group, *key, nullptr));
        if (value) g_key_file_set_value(to, group, *key, value.get());
    }
}

bool prints_without_dialog(const std::string& file) {
    GKeyFilePtr keys = load_file(file);
    return keys && g_key_file_get_boolean(keys.get(), OWN_GROUP, DIRECT_KEY, nullptr);
}

// Read, changed and replaced in one piece of the file work, so that changes asked for one
// after the other all land, in that order.
void set_prints_without_dialog(FileWork& work, const std::string& file, bool direct) {
    work.post([file, direct] {
        GKeyFilePtr keys = load_file(file);
        if (!keys) keys.reset(g_key_file_new());
        g_key_file_set_boolean(keys.get(), OWN_GROUP, DIRECT_KEY, direct);
        save_file(keys.get(), file);
    });
}

std::string download_folder() {
    const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return download_folder_from(xdg != nullptr ? std::optional<std::string>(xdg) : std::nullopt,
                                g_get_home_dir());
}

// Printing to a file writes a new file in the folder printed into last time (the download
// folder at first), never over one that is there: «رسید.pdf», «رسید (1).pdf», ...
void choose_output_file(GtkPrintSettings* settings) {
    std::string folder;
    if (const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI)) {
        GCharPtr path(g_filename_from_uri(uri, nullptr, nullptr));
        if (path) {
            GCharPtr parent(g_path_get_dirname(path.get()));
            if (platform::is_folder(parent.get())) folder = parent.get();
        }
    }
    if (folder.empty()) {
        folder = download_folder();
        platform::create_dir_all(folder);
    }
    const char* format = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
    std::string name = PRINT_FILE_NAME;
    if (format != nullptr &&
        (std::string_view(format) == "ps" || std::string_view(format) == "svg")) {
        name = split_extension(name).stem + "." + format;
    }
    std::string path = free_file_path(folder, name, [](const std::string& candidate) {
        return g_file_test(candidate.c_str(), G_FILE_TEST_EXISTS);
    });
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (uri) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
}

// The paper the page asks for, in place of the printer's: a roll as long as the page. True when
// the page asked for one.
bool use_page_paper(const Printing& printing, WebKitPrintOperation* operation) {
    auto size = page_size_of_style(printing.page_style);
    if (!size) return false;
    GtkPageSetup* current = webkit_print_operation_get_page_setup(operation);
    auto setup = adopt(current != nullptr ? gtk_page_setup_copy(current) : gtk_page_setup_new());
    auto probe =
        gtk_paper_size_new_custom(PAGE_PAPER_NAME, PAGE_PAPER_NAME, size->width, 100, GTK_UNIT_MM);
    const double margins = gtk_paper_size_get_default_top_margin(probe, GTK_UNIT_MM) +
                           gtk_paper_size_get_default_bottom_margin(probe, GTK_UNIT_MM);
    gtk_paper_size_free(probe);
    // Without a length of its own the paper is as long as the page is on screen.
    const double height =
        size->height.value_or(std::clamp(printing.page_height * 25.4 / 96 + margins, 50.0, 5000.0));
    GtkPaperSize* paper = gtk_paper_size_new_custom(PAGE_PAPER_NAME, PAGE_PAPER_NAME, size->width,
                                                    height, GTK_UNIT_MM);
    gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_paper_size_and_default_margins(setup.get(), paper);
    gtk_paper_size_free(paper);
    webkit_print_operation_set_page_setup(operation, setup.get());
    return true;
}

// The last choices (GTK's own defaults where there are none), a new file to print into, and
// the page's own paper. True when the paper is the page's.
bool load_choices(const Printing& printing, WebKitPrintOperation* operation) {
    GKeyFilePtr keys = load_file(printing.settings_file);
    GObjectPtr<GtkPrintSettings> settings;
    if (keys) {
        settings.reset(gtk_print_settings_new_from_key_file(keys.get(), nullptr, nullptr));
        if (GtkPageSetup* setup = gtk_page_setup_new_from_key_file(keys.get(), nullptr, nullptr)) {
            webkit_print_operation_set_page_setup(operation, setup);
            g_object_unref(setup);
        }
    }
    if (!settings) settings.reset(gtk_print_settings_new());
    choose_output_file(settings.get());
    webkit_print_operation_set_print_settings(operation, settings.get());
    return use_page_paper(printing, operation);
}

// What is kept: the printer, its options and the page set-up (not a paper the page asked for:
// the next page may ask for none). Which pages to print belongs to one job only.
// The file is replaced in the file work, which keeps what the old one holds of the program's
// own choice and, for a page's own paper, the page set-up chosen before.
void save_choices(FileWork& work, WebKitPrintOperation* operation, const std::string& file,
                  bool page_paper) {
    auto settings =
        adopt(gtk_print_settings_copy(webkit_print_operation_get_print_settings(operation)));
    gtk_print_settings_unset(settings.get(), GTK_PRINT_SETTINGS_PRINT_PAGES);
    gtk_print_settings_unset(settings.get(), GTK_PRINT_SETTINGS_PAGE_RANGES);
    GKeyFilePtr keys(g_key_file_new());
    gtk_print_settings_to_key_file(settings.get(), keys.get(), nullptr);
    GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation);
    if (!page_paper && setup != nullptr &&
        std::string_view(gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup))) !=
            PAGE_PAPER_NAME) {
        gtk_page_setup_to_key_file(setup, keys.get(), nullptr);
    }
    gsize size = 0;
    GCharPtr text(g_key_file_to_data(keys.get(), &size, nullptr));
    if (!text) return;
    work.post([file, page_paper, text = std::string(text.get(), size)] {
        GKeyFilePtr keys(g_key_file_new());
        if (!g_key_file_load_from_data(keys.get(), text.data(), text.size(),
                                       G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
            return;
        }
        GKeyFilePtr old = load_file(file);
        if (old && page_paper) copy_group(old.get(), keys.get(), PAGE_SETUP_GROUP);
        if (old && g_key_file_has_key(old.get(), OWN_GROUP, DIRECT_KEY, nullptr)) {
            g_key_file_set_boolean(
                keys.get(), OWN_GROUP, DIRECT_KEY,
                g_key_file_get_boolean(old.get(), OWN_GROUP, DIRECT_KEY, nullptr));
        }
        save_file(keys.get(), file);
    });
}

std::string printer_of(WebKitPrintOperation* operation) {
    GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation);
    const char* printer = settings != nullptr ? gtk_print_settings_get_printer(settings) : nullptr;
    return printer != nullptr ? printer : "";
}

std::string quoted(const std::string& name) {
    return "«" + first_strong_isolate(name) + "»";
}

void run_dialog_later(Page& page);

// After a print through the dialog: printing without it is offered, once a run.
void offer_printing_without_dialog(Page& page, const std::string& printer) {
    Printing& printing = page.printing;
    if (printing.offered || printer.empty() || prints_without_dialog(printing.settings_file)) {
        return;
    }
    printing.offered = true;
    NoticeContent content;
    content.kind = NoticeKind::question;
    content.title = "چاپ به " + quoted(printer) + " فرستاده شد.";
    content.text = OFFER_TEXT;
    content.buttons = {
        {OFFER,
         [&page] { set_prints_without_dialog(*page.file_work, page.printing.settings_file, true); },
         true}};
    printing.offer = show_notice(page, std::move(content));
}

// True when the user chose to print; the job then goes on after this returns.
// The dialog runs its own main loop, in which the page may end: nothing of the page is used
// once it has returned.
bool run_dialog(Page& page, WebKitPrintOperation* operation) {
    const std::string file = page.printing.settings_file;
    FileWork& work = *page.file_work;  // outlives the page
    const bool page_paper = load_choices(page.printing, operation);
    auto* window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(page.web_view)));
    auto alive = adopt(g_object_ref(page.cancellable.get()));
    page.printing.dialog_open = true;
    const auto response = webkit_print_operation_run_dialog(operation, window);
    const bool page_there = !g_cancellable_is_cancelled(alive.get());
    if (page_there) page.printing.dialog_open = false;
    if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) return false;
    save_choices(work, operation, file, page_paper);
    if (page_there) offer_printing_without_dialog(page, printer_of(operation));
    return true;
}

void end_job(Printing& printing) {
    printing.job_signals.clear();
    printing.job.reset();
}

void on_job_failed(WebKitPrintOperation* operation, GError* error, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    page.printing.job_failed = true;
    const std::string printer = quoted(printer_of(operation));
    NoticeContent content;
    content.kind = NoticeKind::error;
    content.title = FAILED_TITLE;
    if (g_error_matches(error, WEBKIT_PRINT_ERROR, WEBKIT_PRINT_ERROR_PRINTER_NOT_FOUND)) {
        GCharPtr text(g_strdup_printf(NOT_FOUND, printer.c_str()));
        content.text = text.get();
    } else {
        GCharPtr text(g_strdup_printf(JOB_REFUSED, printer.c_str(),
                                      first_strong_isolate(error->message).c_str()));
        content.text = text.get();
    }
    show_notice(page, std::move(content));
    run_dialog_later(page);
}

// The toast's button: the dialog, and no more printing without it until chosen again.
void choose_another_printer(Page& page) {
    set_prints_without_dialog(*page.file_work, page.printing.settings_file, false);
    page.printing.offered = false;
    print_page_with_dialog(page);
}

void on_job_finished(WebKitPrintOperation* operation, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    Printing& printing = page.printing;
    const bool failed = std::exchange(printing.job_failed, false);
    const std::string printer = printer_of(operation);
    end_job(printing);
    if (failed) return;
    show_toast(page, {"با چاپگر " + quoted(printer) + " چاپ شد.", ANOTHER_PRINTER,
                      [&page] { choose_another_printer(page); }});
}

// Straight to the printer chosen last time, with the settings chosen then.
void print_without_dialog(Page& page, WebKitPrintOperation* operation) {
    Printing& printing = page.printing;
    end_job(printing);
    load_choices(printing, operation);
    printing.job.reset(WEBKIT_PRINT_OPERATION(g_object_ref(operation)));
    printing.job_failed = false;
    for (auto [signal, handler] : {std::pair{"failed", G_CALLBACK(on_job_failed)},
                                   std::pair{"finished", G_CALLBACK(on_job_finished)}}) {
        gulong id = g_signal_connect(operation, signal, handler, &page);
        printing.job_signals.emplace_back(operation, id);
    }
    webkit_print_operation_print(operation);
}

bool direct(const Page& page) {
    return prints_without_dialog(page.printing.settings_file);
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    if (direct(page)) {
        print_without_dialog(page, operation);
    } else {
        run_dialog(page, operation);
    }
    return TRUE;
}

// The dialog, once the failed job's signal has returned.
void run_dialog_later(Page& page) {
    page.printing.dialog_soon.reset(g_idle_add(
        [](gpointer data) {
            Page& page = *static_cast<Page*>(data);
            page.printing.dialog_soon.forget();
            print_page_with_dialog(page);
            return G_SOURCE_REMOVE;
        },
        &page));
}

void on_page_told(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    Printing& printing = static_cast<Page*>(data)->printing;
    if (!jsc_value_is_object(value)) return;
    auto style = adopt(jsc_value_object_get_property(value, "style"));
    auto height = adopt(jsc_value_object_get_property(value, "height"));
    GCharPtr text(jsc_value_is_string(style.get()) ? jsc_value_to_string(style.get()) : nullptr);
    printing.page_style = text ? text.get() : "";
    printing.page_height =
        jsc_value_is_number(height.get()) ? jsc_value_to_double(height.get()) : 0;
}

void print_through_dialog(Page& page) {
    auto operation = adopt(webkit_print_operation_new(page.web_view));
    if (!run_dialog(page, operation.get())) return;
    // Ours until the job is done.
    g_signal_connect(operation.release(), "finished", G_CALLBACK(g_object_unref), nullptr);
}

}  // namespace

void attach_printing(Page& page, WebKitUserContentManager* content) {
    page.printing.settings_file = platform::path_join(page.profile_folder, SETTINGS_FILE);
    page_connect(page, page.web_view, "print", G_CALLBACK(on_print));
    if (webkit_user_content_manager_register_script_message_handler(content, HANDLER_NAME,
                                                                    PROGRAM_SCRIPT_WORLD)) {
        std::string source(PRINT_PAGE_SCRIPT);
        WebKitUserScript* script = webkit_user_script_new_for_world(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, PROGRAM_SCRIPT_WORLD, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        page_connect(page, content, "script-message-received::printPage", G_CALLBACK(on_page_told));
    }
}

void print_page(Page& page) {
    if (!direct(page)) {
        print_through_dialog(page);
        return;
    }
    auto operation = adopt(webkit_print_operation_new(page.web_view));
    print_without_dialog(page, operation.get());
}

void print_page_with_dialog(Page& page) {
    print_through_dialog(page);
}

}  // namespace tarno_vesk
