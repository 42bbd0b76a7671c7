#include "webview/printing.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include <gtk/gtkunixprint.h>

#include "glib/gobject_ptr.hpp"
#include "platform/files.hpp"
#include "settings/held_settings.hpp"
#include "settings/print_choices.hpp"
#include "shell/download_rules.hpp"
#include "shell/file_work.hpp"
#include "shell/print_rules.hpp"
#include "text/unicode.hpp"
#include "webview/channel.hpp"
#include "webview/downloads.hpp"
#include "webview/frame_origins.hpp"
#include "webview/navigation.hpp"
#include "webview/page.hpp"
#include "window/words.hpp"

namespace tarno_vesk {

extern const std::string_view PRINT_PAGE_SCRIPT;

namespace {

constexpr const char* HANDLER_NAME = "printPage";
constexpr const char* PAGE_PAPER_NAME = "tarno-vesk-page";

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
constexpr const char* TOO_MANY_TITLE = "این صفحه پشت سر هم چاپ می‌خواهد";
constexpr const char* TOO_MANY_TEXT =
    "بیش از ۱۰ چاپ در یک دقیقه خواسته شد. چاپ‌های بعدی این صفحه تنها با پنجرهٔ چاپ انجام می‌شوند.";
constexpr const char* HELD_TITLE = "پنجرهٔ چاپ این صفحه دیگر باز نمی‌شود";
constexpr const char* HELD_TEXT =
    "پنجرهٔ چاپ دو بار پشت سر هم بسته شد. تا روی صفحه کلیک نکنید یا کلیدی نزنید، "
    "چاپ‌هایی که صفحه می‌خواهد کنار گذاشته می‌شوند.";
constexpr const char* FILE_FAILED_TITLE = "چاپ در پرونده انجام نشد";
constexpr const char* SHARED_FOLDER =
    "کاربران دیگر هم می‌توانند در پوشهٔ %s پرونده بگذارند یا بردارند، پس رسید در آن نوشته نشد. "
    "پنجرهٔ چاپ باز شد تا پوشهٔ دیگری برگزینید.";
constexpr const char* NO_FREE_NAME =
    "در پوشهٔ %s نام آزادی برای رسید نمانده است (تا %s). پنجرهٔ چاپ باز شد تا پوشهٔ دیگری برگزینید.";
constexpr const char* TRY_AGAIN = "پنجرهٔ چاپ باز شد تا دوباره امتحان کنید.";
// clang-format on
// The private folders jobs print into, in the profile folder.
constexpr const char* JOBS_PREFIX = "print-";

bool prints_directly(const Page& page) {
    return prints_without_dialog(page.held->print_choices);
}

void set_prints_without_dialog(Page& page, bool direct) {
    keep_print_choices(*page.file_work, *page.held,
                       with_print_without_dialog(page.held->print_choices, direct));
}

std::string download_folder() {
    const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return download_folder_from(xdg != nullptr ? std::optional<std::string>(xdg) : std::nullopt,
                                g_get_home_dir());
}

PrintMoment now() {
    return PrintMoment(g_get_monotonic_time());
}

// A print to a file goes to the folder printed into last time (the download folder at first),
// under a name free there now, as the dialog shows it. The file itself is made only once the
// job has printed, under the first name free then.
void choose_output_file(GtkPrintSettings* settings) {
    std::string folder;
    if (const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI)) {
        GCharPtr path(g_filename_from_uri(uri, nullptr, nullptr));
        if (path) {
            GCharPtr parent(g_path_get_dirname(path.get()));
            if (platform::is_folder(parent.get())) folder = parent.get();
        }
    }
    if (folder.empty()) folder = download_folder();
    const char* format = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
    std::string name = PRINT_FILE_NAME;
    if (format != nullptr &&
        (std::string_view(format) == "ps" || std::string_view(format) == "svg")) {
        name = split_extension(name).stem + "." + format;
    }
    // A link counts as taken, dangling or not.
    std::string path = free_file_path(folder, name, [](const std::string& candidate) {
                           return g_file_test(candidate.c_str(), G_FILE_TEST_EXISTS) ||
                                  g_file_test(candidate.c_str(), G_FILE_TEST_IS_SYMLINK);
                       }).value_or(platform::path_join(folder, name));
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
bool load_choices(const Page& page, WebKitPrintOperation* operation) {
    GKeyFilePtr keys(g_key_file_new());
    const std::string& kept = page.held->print_choices;
    GObjectPtr<GtkPrintSettings> settings;
    if (!kept.empty() &&
        g_key_file_load_from_data(keys.get(), kept.data(), kept.size(), G_KEY_FILE_NONE, nullptr)) {
        settings.reset(gtk_print_settings_new_from_key_file(keys.get(), nullptr, nullptr));
        if (GtkPageSetup* setup = gtk_page_setup_new_from_key_file(keys.get(), nullptr, nullptr)) {
            webkit_print_operation_set_page_setup(operation, setup);
            g_object_unref(setup);
        }
    }
    if (!settings) settings.reset(gtk_print_settings_new());
    choose_output_file(settings.get());
    webkit_print_operation_set_print_settings(operation, settings.get());
    return use_page_paper(page.printing, operation);
}

// What is kept: the printer, its options and the page set-up (not a paper the page asked for:
// the next page may ask for none). Which pages to print belongs to one job only.
// Kept with the program's own choice and, for a page's own paper, the page set-up chosen before.
void save_choices(Page& page, WebKitPrintOperation* operation, bool page_paper) {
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
    keep_print_choices(
        *page.file_work, *page.held,
        with_job_choices(page.held->print_choices, std::string(text.get(), size), page_paper));
}

std::string printer_of(WebKitPrintOperation* operation) {
    GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation);
    const char* printer = settings != nullptr ? gtk_print_settings_get_printer(settings) : nullptr;
    return printer != nullptr ? printer : "";
}

std::string quoted(const std::string& name) {
    return "«" + first_strong_isolate(name) + "»";
}

// After a print through the dialog: printing without it is offered, once a run.
void offer_printing_without_dialog(Page& page, const std::string& printer) {
    Printing& printing = page.printing;
    if (printing.offered || printer.empty() || prints_directly(page)) {
        return;
    }
    printing.offered = true;
    NoticeContent content;
    content.kind = NoticeKind::question;
    content.title = "چاپ به " + quoted(printer) + " فرستاده شد.";
    content.text = OFFER_TEXT;
    content.buttons = {{OFFER, [&page] { set_prints_without_dialog(page, true); }, true}};
    printing.offer = show_notice(page, std::move(content));
}

NoticeHandle show_printing_notice(Page& page, const char* title, std::string text) {
    NoticeContent content;
    content.kind = NoticeKind::warning;
    content.title = title;
    content.text = std::move(text);
    return show_notice(page, std::move(content));
}

// Without the dialog only where the user chose so, and only the application's own document:
// the engine does not say which frame asked, so while a frame of another origin is in it, only
// a print the user asked for through the program goes without the dialog.
bool may_print_directly(const Page& page, bool from_page) {
    return prints_directly(page) && shows_application_page(page) &&
           !page.navigation.showing_failure_page &&
           (!from_page || !has_frames_of_other_origins(page));
}

void start_next(Page& page);

// The next print, once the signal that ended the last one has returned.
void start_next_soon(Page& page) {
    page.printing.next_soon.reset(g_idle_add(
        [](gpointer data) {
            Page& page = *static_cast<Page*>(data);
            page.printing.next_soon.forget();
            start_next(page);
            return G_SOURCE_REMOVE;
        },
        &page));
}

void end_current(Printing& printing) {
    printing.current_signals.clear();
    printing.dialog.close();
    printing.current.reset();
}

// The dialog for the page shown, first of what waits, as after a print that failed.
void dialog_next(Page& page) {
    page.printing.waiting.push_front(
        {adopt(webkit_print_operation_new(page.web_view)), true, false});
}

void on_job_failed(WebKitPrintOperation* operation, GError* error, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    page.printing.job_failed = true;
    // A job the user saw the dialog of fails where the user can see it.
    if (!page.printing.current_direct) return;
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
    dialog_next(page);
}

// The toast's button: the dialog, and no more printing without it until chosen again.
void choose_another_printer(Page& page) {
    set_prints_without_dialog(page, false);
    page.printing.offered = false;
    print_page_with_dialog(page);
}

// Why the file of a print was not made, as a sentence that ends with the dialog opened.
std::string file_problem_text(const PrintedFile& printed, const std::string& folder) {
    const std::string shown = quoted(folder);
    if (printed.error == EPERM) {
        GCharPtr text(g_strdup_printf(SHARED_FOLDER, shown.c_str()));
        return text.get();
    }
    if (printed.error == EEXIST) {
        const std::string last = quoted(numbered_name(PRINT_FILE_NAME, LAST_PRINT_FILE_NUMBER));
        GCharPtr text(g_strdup_printf(NO_FREE_NAME, shown.c_str(), last.c_str()));
        return text.get();
    }
    return write_problem_text(platform::write_problem_of(printed.error), printed.error,
                              "پوشهٔ " + shown) +
           " " + TRY_AGAIN;
}

// A print to a file names the file it made (numbered where the name was taken) with ways to
// it; the last such notice gives way to the next. After a print without the dialog, another
// printer may be chosen too.
void tell_printed_file(Page& page, const std::string& path, const std::string& folder,
                       bool direct) {
    Printing& printing = page.printing;
    close_notice(printing.printed_file);
    GCharPtr name(g_path_get_basename(path.c_str()));
    NoticeContent content;
    content.kind = NoticeKind::info;
    content.title = quoted(name.get()) + " چاپ و ذخیره شد.";
    content.text = "پوشه: " + left_to_right_isolate(folder);
    const Downloads* downloads = page.downloads;
    if (downloads != nullptr) {
        content.buttons.push_back({OPEN_WORD, [downloads, path, folder] {
                                       open_downloaded_file(*downloads, path, folder);
                                   }});
        content.buttons.push_back({SHOW_IN_FOLDER_WORD, [downloads, path, folder] {
                                       show_downloaded_file_in_folder(*downloads, path, folder);
                                   }});
    }
    if (direct) {
        content.buttons.push_back({ANOTHER_PRINTER, [&page] { choose_another_printer(page); }});
    }
    printing.printed_file = show_notice(page, std::move(content));
}

// The job has printed, and its file (for a print to a file) has been made for the user.
void job_done(Page& page, const PrintedFile& printed, const std::string& folder,
              const std::string& printer) {
    Printing& printing = page.printing;
    const bool direct = printing.current_direct;
    end_current(printing);
    if (printed.to_file && printed.path.empty()) {
        show_printing_notice(page, FILE_FAILED_TITLE, file_problem_text(printed, folder));
        dialog_next(page);
    } else if (printed.to_file) {
        tell_printed_file(page, printed.path, folder, direct);
    } else if (direct) {
        show_toast(page, {"با چاپگر " + quoted(printer) + " چاپ شد.", ANOTHER_PRINTER,
                          [&page] { choose_another_printer(page); }});
    }
    start_next(page);
}

void on_job_finished(WebKitPrintOperation* operation, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    Printing& printing = page.printing;
    printing.current_signals.clear();
    if (std::exchange(printing.job_failed, false)) {
        end_current(printing);
        start_next_soon(page);
        return;
    }
    GCharPtr target(g_filename_from_uri(printing.target_uri.c_str(), nullptr, nullptr));
    GCharPtr folder(target ? g_path_get_dirname(target.get()) : g_strdup(""));
    GCharPtr name(target ? g_path_get_basename(target.get()) : g_strdup(PRINT_FILE_NAME));
    const bool make_folder = std::string_view(folder.get()) == download_folder();
    const std::string printer = printer_of(operation);
    // The page's end cancels this: what comes back after it has gone is dropped.
    auto alive = adopt(G_CANCELLABLE(g_object_ref(page.cancellable.get())));
    page.file_work->post([job_file = printing.job_file, folder = std::string(folder.get()),
                          name = std::string(name.get()), make_folder, printer,
                          jobs_folder = printing.jobs_folder, alive = std::move(alive),
                          page = &page]() mutable -> FileReply {
        PrintedFile printed = deliver_printed_file(job_file, folder, name, make_folder);
        jobs_folder.reset();  // the last job of an ended page takes the folder with it
        return [printed, folder, printer, alive = std::move(alive), page] {
            if (!g_cancellable_is_cancelled(alive.get())) job_done(*page, printed, folder, printer);
        };
    });
}

// The folder jobs print into; where it could not be made, one that is not there, so that a
// print to a file fails and says so while printers still print.
std::string jobs_folder_path(const Page& page) {
    const Printing& printing = page.printing;
    if (printing.jobs_folder) return printing.jobs_folder->path;
    return platform::path_join(page.profile_folder, std::string(JOBS_PREFIX) + "missing");
}

// Prints the current print with the settings it holds. The print system writes the file of a
// print to a file by name, replacing whatever is there: that name is in the program's own
// private folder, and the file the user gets is made afterwards by the program itself (see
// deliver_printed_file). Handing the print system a descriptor instead would rest on how each
// GTK and GLib version opens its output, which nothing promises.
void begin_job(Page& page) {
    Printing& printing = page.printing;
    WebKitPrintOperation* operation = printing.current.get();
    GtkPrintSettings* chosen = webkit_print_operation_get_print_settings(operation);
    auto settings =
        adopt(chosen != nullptr ? gtk_print_settings_copy(chosen) : gtk_print_settings_new());
    const char* target = gtk_print_settings_get(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI);
    printing.target_uri = target != nullptr ? target : "";
    GCharPtr target_path(g_filename_from_uri(printing.target_uri.c_str(), nullptr, nullptr));
    const std::string extension =
        target_path ? split_extension(target_path.get()).extension : std::string();
    printing.job_file = platform::path_join(
        jobs_folder_path(page), "job-" + std::to_string(++printing.jobs_printed) + extension);
    GCharPtr job_uri(g_filename_to_uri(printing.job_file.c_str(), nullptr, nullptr));
    if (job_uri)
        gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, job_uri.get());
    webkit_print_operation_set_print_settings(operation, settings.get());
    printing.job_failed = false;
    for (auto [signal, handler] : {std::pair{"failed", G_CALLBACK(on_job_failed)},
                                   std::pair{"finished", G_CALLBACK(on_job_finished)}}) {
        gulong id = g_signal_connect(operation, signal, handler, &page);
        printing.current_signals.emplace_back(operation, id);
    }
    webkit_print_operation_print(operation);
}

void on_dialog_response(GtkDialog* dialog, int response, gpointer data) {
    Page& page = *static_cast<Page*>(data);
    Printing& printing = page.printing;
    const bool printed = response == GTK_RESPONSE_OK;
    const bool held = printing.pace.dialogs_held;
    print_dialog_answered(printing.pace, printed, now());
    WebKitPrintOperation* operation = printing.current.get();
    if (printed) {
        auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
        auto settings = adopt(gtk_print_unix_dialog_get_settings(print_dialog));
        webkit_print_operation_set_print_settings(operation, settings.get());
        if (GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(print_dialog)) {
            webkit_print_operation_set_page_setup(operation, setup);
        }
    }
    printing.current_signals.clear();
    printing.dialog.close();
    if (!printed) {
        printing.current.reset();
        if (!held && printing.pace.dialogs_held) {
            std::erase_if(printing.waiting, [](const PrintRequest& request) {
                return request.from_page && request.dialog;
            });
            printing.pace_notice = show_printing_notice(page, HELD_TITLE, HELD_TEXT);
        }
        start_next_soon(page);
        return;
    }
    save_choices(page, operation, printing.current_page_paper);
    offer_printing_without_dialog(page, printer_of(operation));
    begin_job(page);
}

// The program's own print dialog, GTK's, over the window, as the engine's would be; it does not
// wait in a main loop of its own, so the window can close while it is open and takes it along.
void open_dialog(Page& page) {
    Printing& printing = page.printing;
    WebKitPrintOperation* operation = printing.current.get();
    printing.current_page_paper = load_choices(page, operation);
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(page.web_view));
    GtkWidget* dialog =
        gtk_print_unix_dialog_new(nullptr, GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
    auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    gtk_print_unix_dialog_set_manual_capabilities(
        print_dialog,
        GtkPrintCapabilities(GTK_PRINT_CAPABILITY_NUMBER_UP |
                             GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT | GTK_PRINT_CAPABILITY_PAGE_SET |
                             GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_COPIES |
                             GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_SCALE));
    gtk_print_unix_dialog_set_settings(print_dialog,
                                       webkit_print_operation_get_print_settings(operation));
    if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation)) {
        gtk_print_unix_dialog_set_page_setup(print_dialog, setup);
    }
    gtk_print_unix_dialog_set_embed_page_setup(print_dialog, TRUE);
    // Modal to the desktop, but in a window group of its own: GTK drops the close request of a
    // window whose group holds a modal window, and the window must close over its dialog.
    auto group = adopt(gtk_window_group_new());
    gtk_window_group_add_window(group.get(), GTK_WINDOW(dialog));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    printing.dialog.window = GTK_WINDOW(dialog);
    gulong id = g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), &page);
    printing.current_signals.emplace_back(dialog, id);
    gtk_window_present(GTK_WINDOW(dialog));
}

// Begins the first print waiting, when none is under way.
void start_next(Page& page) {
    Printing& printing = page.printing;
    if (printing.current || !printing.jobs_folder_known) return;
    while (!printing.waiting.empty()) {
        PrintRequest request = std::move(printing.waiting.front());
        printing.waiting.pop_front();
        // What the page shows now decides: it may have gone to another site meanwhile.
        const bool dialog = request.dialog || !may_print_directly(page, request.from_page);
        if (dialog && request.from_page && printing.pace.dialogs_held) continue;
        printing.current = std::move(request.operation);
        printing.current_direct = !dialog;
        if (dialog) {
            open_dialog(page);
        } else {
            printing.current_page_paper = load_choices(page, printing.current.get());
            begin_job(page);
        }
        return;
    }
}

// Every print asked for waits its turn. A page asking for more than a few a minute gets the
// dialog for the rest, and none at all while its dialogs are held back; a dialog it asks for
// while another of its dialogs is waiting is that one, which prints the page as it is then.
void ask_to_print(Page& page, WebKitPrintOperation* operation, bool from_page, bool dialog) {
    Printing& printing = page.printing;
    if (from_page) {
        // Said once each time the page goes over the pace, however long it stays over.
        const bool too_many = count_page_print(printing.pace, now());
        if (too_many && !std::exchange(printing.told_too_many, true)) {
            printing.pace_notice = show_printing_notice(page, TOO_MANY_TITLE, TOO_MANY_TEXT);
        }
        if (!too_many) printing.told_too_many = false;
        dialog = dialog || too_many;
    }
    if (from_page) {
        const bool needs_dialog = dialog || !may_print_directly(page, true);
        const bool one_waits = std::ranges::any_of(
            printing.waiting,
            [](const PrintRequest& request) { return request.from_page && request.dialog; });
        if (needs_dialog && (printing.pace.dialogs_held || one_waits)) return;
        dialog = needs_dialog;
    }
    printing.waiting.push_back(
        {GObjectPtr<WebKitPrintOperation>(WEBKIT_PRINT_OPERATION(g_object_ref(operation))), dialog,
         from_page});
    start_next(page);
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
    ask_to_print(*static_cast<Page*>(data), operation, true, false);
    return TRUE;
}

// A click or a key in the page is the user's: the page's dialogs may come again.
gboolean on_page_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    const GdkEventType type = gdk_event_get_event_type(event);
    if (type != GDK_BUTTON_PRESS && type != GDK_KEY_PRESS) return FALSE;
    Printing& printing = static_cast<Page*>(data)->printing;
    // The notice that the dialogs were held back is no longer true.
    if (printing.pace.dialogs_held) close_notice(printing.pace_notice);
    user_acted_on_page(printing.pace);
    return FALSE;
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

}  // namespace

void PrintDialogWindow::close() {
    if (GtkWindow* shown = std::exchange(window, nullptr)) gtk_window_destroy(shown);
}

void attach_printing(Page& page, WebKitUserContentManager* content) {
    page_connect(page, page.web_view, "print", G_CALLBACK(on_print));
    GtkEventController* events = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(events, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(GTK_WIDGET(page.web_view), events);
    page_connect(page, events, "event", G_CALLBACK(on_page_event));
    // The folder jobs print into, new for this run; those of a run that died go.
    auto alive = adopt(G_CANCELLABLE(g_object_ref(page.cancellable.get())));
    page.file_work->post([profile = page.profile_folder, alive = std::move(alive),
                          page = &page]() mutable -> FileReply {
        platform::remove_stale_private_folders(profile, JOBS_PREFIX);
        auto folder = platform::make_private_folder(profile, JOBS_PREFIX);
        auto shared =
            folder ? std::make_shared<platform::PrivateFolder>(std::move(*folder)) : nullptr;
        return [shared = std::move(shared), alive = std::move(alive), page]() mutable {
            if (g_cancellable_is_cancelled(alive.get())) return;
            page->printing.jobs_folder = std::move(shared);
            page->printing.jobs_folder_known = true;
            start_next(*page);
        };
    });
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
    auto operation = adopt(webkit_print_operation_new(page.web_view));
    ask_to_print(page, operation.get(), false, false);
}

void print_page_with_dialog(Page& page) {
    auto operation = adopt(webkit_print_operation_new(page.web_view));
    ask_to_print(page, operation.get(), false, true);
}

}  // namespace tarno_vesk
