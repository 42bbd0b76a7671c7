/*
 * Builds a modal window that lists the backups in the data folder and, above the list, a section
 * for the second place that copies go to, with buttons to choose that place, copy every backup
 * there and check every backup. show_backups_window makes a GtkStringList whose items are decimal
 * indexes into Listed::files, and hangs the Listed on that model, so both are freed together.
 * read_again reads on the file work, and its reply calls show_read on the main loop, which fills
 * the model a batch per painted frame. Copying and checking report progress through shared atomic
 * counters that a 100 ms timer shows. Every reply holds a model reference, so work that ends after
 * the window has closed still finds its Listed.
 */
#include "webview/backups_window.hpp"

#include <adwaita.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/backup_copies.hpp"
#include "bridge/backup_list.hpp"
#include "bridge/backups.hpp"
#include "glib/gobject_ptr.hpp"
#include "page/backup_copy_words.hpp"
#include "shell/data_dir.hpp"
#include "shell/download_rules.hpp"
#include "shell/file_work.hpp"
#include "text/persian_digits.hpp"
#include "text/unicode.hpp"
#include "window/accessible_name.hpp"
#include "window/frame_log.hpp"
#include "window/main_window.hpp"
#include "window/words.hpp"

namespace tarno_vesk {
namespace {

// The formatter miscounts the width of the zero-width non-joiner.
// clang-format off
constexpr const char* NONE_YET = "هنوز نسخهٔ پشتیبانی گرفته نشده است";
constexpr const char* NONE_YET_TEXT =
    "نسخه‌های پشتیبانی که نرم‌افزار می‌گیرد در پوشهٔ نسخه‌های پشتیبان ذخیره و این‌جا فهرست می‌شوند.";
constexpr const char* READING = "در حال خواندن فهرست نسخه‌ها…";
constexpr const char* PLACE_TITLE = "جای دوم نسخه‌ها";
constexpr const char* NO_PLACE =
    "هنوز جایی برگزیده نشده است. پوشه‌ای روی فلش، دیسکی دیگر یا پوشهٔ اشتراکی شبکه برگزینید تا "
    "هر نسخهٔ پشتیبان آن‌جا هم کپی شود.";
constexpr const char* CHOOSE_PLACE = "انتخاب پوشه";
constexpr const char* CHOOSE = "انتخاب";
constexpr const char* COPY_ALL = "کپی همه";
constexpr const char* CHECK_ALL = "بررسی نسخه‌ها";
constexpr const char* ALL_COPIED = "همهٔ نسخه‌ها در جای دوم کپی شده‌اند.";
constexpr const char* ALL_SOUND = "همهٔ نسخه‌ها و کپی‌هایشان سالم‌اند.";
constexpr const char* COPIED = "کپی در جای دوم";
constexpr const char* WAITING = "کپی در انتظار";
constexpr const char* COPY_DAMAGED = "کپی آسیب‌دیده";
constexpr const char* COPY_REMADE = "کپی آسیب‌دیده دوباره ساخته شد";
constexpr const char* DAMAGED = "آسیب‌دیده";
// After the number of backups and copies found damaged.
constexpr const char* DAMAGED_FOUND = " نسخه یا کپی آسیب‌دیده است؛ در فهرست به رنگ قرمز آمده‌اند.";
// clang-format on
constexpr const char* FILES_KEY = "tarno-vesk-backup-files";
// How often on_progress shows the counters the file work writes, so the bar moves about ten times
// a second.
constexpr guint PROGRESS_MS = 100;
// Rows the list takes in at first and after each frame painted. GTK 4.8's list view makes
// widgets for up to 200 rows at once, and measuring one of these takes about a millisecond
// (1.2 ms on the 2-core bench machine): a long list given whole would stand still for a
// quarter of a second before its first frame. A window's worth comes first, then a window's
// worth a frame until the view has all the widgets it makes, then the rest at once.
constexpr std::size_t ROWS_PER_FRAME = 25;
// Once in_model reaches this, on_rows_painted takes every remaining row at once. With 1000 files:
// show_read puts in 25, seven painted frames bring it to 200, and the eighth puts in the other
// 800.
constexpr std::size_t ROWS_WITH_WIDGETS = 200;

// What the list and the place's section show, kept with the list's model (whose items are
// indexes into `files`), and the section's widgets, held so that work that ends after the
// window has closed only changes widgets nobody sees.
struct Listed {
    // A copy of the caller's config: its data_dir, file_work and show_in_folder serve every
    // handler below.
    BackupsWindowConfig config;
    // Held without a reference of its own. The model's data destroy deletes this Listed, so the
    // pointer is good for exactly as long as the Listed exists.
    GtkStringList* model = nullptr;  // owns this
    std::vector<BackupFile> files;
    // Filled from the same read as `files`. about_text treats a missing entry as no_place.
    std::vector<CopyState> copies;              // one for each of `files`
    // Keyed by file name rather than index, so a reread that reorders or drops files still pairs
    // each result with its backup. Cleared when a new check ends.
    std::map<std::string, BackupCheck> checks;  // of the last check, by name
    std::optional<std::string> place;
    // Held by reference, so a reply that lands after the window is destroyed updates live, unseen
    // widgets.
    GObjectPtr<GtkWidget> stack, place_label, place_state, progress, buttons;
    GObjectPtr<GtkWidget> copy_all, check_all;
    // Runs only between begin_long_work and end_long_work. Resetting it removes the timeout.
    SourceId progress_timer;
    // While rows are still being taken in: the window's frame clock, which says when a frame
    // has been painted, and how many of `files` the model holds so far.
    std::optional<SignalConnection> taking_in;
    // Index of the next file to take in. show_read sets it to the model's real count before a
    // fresh splice.
    std::size_t in_model = 0;
    // Shared with the closure given to the file work (see progress_of). The work thread stores
    // into them while on_progress reads them, and the closure's own pointers keep them alive even
    // if the Listed goes first.
    std::shared_ptr<std::atomic<std::size_t>> done = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<std::atomic<std::size_t>> total = std::make_shared<std::atomic<std::size_t>>(0);
};

// Only meaningful for the model made by show_backups_window, which carries the Listed under
// FILES_KEY.
Listed& listed_of(GListModel* model) {
    return *static_cast<Listed*>(g_object_get_data(G_OBJECT(model), FILES_KEY));
}

// Set on each row widget in on_setup, so on_bind reaches the labels and button without walking the
// row's children.
struct RowParts {
    GtkLabel* when = nullptr;
    GtkLabel* about = nullptr;
    GtkButton* show = nullptr;
};

// Hung on the row's button at each bind. Setting it again frees the one from the previous bind.
struct ShowFile {
    const Listed* listed = nullptr;  // held by the model the row shows
    std::size_t index = 0;
};

// Which file to show is read from the button at click time, because a reused row shows different
// files over time. The index is checked because a later read may have left fewer files.
void on_show(GtkButton* button, gpointer) {
    auto* file = static_cast<ShowFile*>(g_object_get_data(G_OBJECT(button), "file"));
    if (file == nullptr || file->index >= file->listed->files.size()) return;
    const BackupFile& backup = file->listed->files[file->index];
    file->listed->config.show_in_folder(backup.path,
                                        backups_folder_path(file->listed->config.data_dir));
}

// Runs once per row widget. The list view reuses these widgets for other items, and on_bind fills
// them each time.
void on_setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_add_css_class(row, "backup-row");
    GtkWidget* words = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_hexpand(words, TRUE);
    GtkWidget* when = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(when), 0);
    gtk_widget_add_css_class(when, "heading");
    GtkWidget* about = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(about), 0);
    gtk_label_set_wrap(GTK_LABEL(about), TRUE);
    gtk_widget_add_css_class(about, "dim-label");
    gtk_box_append(GTK_BOX(words), when);
    gtk_box_append(GTK_BOX(words), about);
    GtkWidget* show = gtk_button_new_with_label(SHOW_IN_FOLDER_WORD);
    gtk_widget_set_valign(show, GTK_ALIGN_CENTER);
    // No data is given here: on_show finds the file through the ShowFile that on_bind sets on the
    // button.
    g_signal_connect(show, "clicked", G_CALLBACK(on_show), nullptr);
    gtk_box_append(GTK_BOX(row), words);
    gtk_box_append(GTK_BOX(row), show);
    set_right_to_left(row);
    // Freed with the row by the destroy function.
    g_object_set_data_full(G_OBJECT(row), "parts",
                           new RowParts{GTK_LABEL(when), GTK_LABEL(about), GTK_BUTTON(show)},
                           [](gpointer p) { delete static_cast<RowParts*>(p); });
    gtk_list_item_set_child(item, row);
    // Rows do nothing on activation. Only the button acts.
    gtk_list_item_set_activatable(item, FALSE);
}

// A missing sum reads as "-". Otherwise it is the size followed by the first 12 characters of the
// SHA-256, kept left-to-right inside the right-to-left text.
std::string sum_words(const std::optional<platform::FileSum>& sum) {
    if (!sum) return "-";
    return size_in_persian(sum->size) + "، " + left_to_right_isolate(sum->sha256.substr(0, 12));
}

// The copy's state, and what a check found wrong, after the size and name.
std::string about_text(const Listed& listed, std::size_t index, bool& damaged) {
    const BackupFile& file = listed.files[index];
    std::string about = size_in_persian(file.size) + " · " + left_to_right_isolate(file.name);
    // When `copies` is shorter than `files`, the row simply gets no copy word.
    const CopyState copy =
        index < listed.copies.size() ? listed.copies[index] : CopyState::no_place;
    auto checked = listed.checks.find(file.name);
    damaged = false;
    // A check's findings come before the copy state of the last read. A damaged original adds a
    // line with the expected and found sums.
    if (checked != listed.checks.end()) {
        const BackupCheck& check = checked->second;
        if (check.original.state == SumState::damaged) {
            damaged = true;
            about += "\n" + std::string(DAMAGED) + ": بایست " + sum_words(check.original.expected) +
                     " باشد، " + sum_words(check.original.found) + " است";
        }
        // A remade copy returns before the switch below, so the row says it was remade and gives
        // no copy state from the read.
        if (check.copy_remade) {
            about += " · " + std::string(COPY_REMADE);
            return about;
        }
        // A copy found damaged by the check colours the row even if the reread reports another
        // state.
        if (check.copy == CopyState::damaged) damaged = true;
    }
    // The copy state from the last read. no_place adds nothing, since there is no second place to
    // speak of.
    switch (copy) {
        case CopyState::copied:
            about += " · " + std::string(COPIED);
            break;
        case CopyState::waiting:
            about += " · " + std::string(WAITING);
            break;
        case CopyState::damaged:
            damaged = true;
            about += " · " + std::string(COPY_DAMAGED);
            break;
        case CopyState::no_place:
            break;
    }
    return about;
}

// `model` is the string list passed when the handler was connected. Each item's string is the
// index that take_in_rows wrote.
void on_bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer model) {
    auto* parts =
        static_cast<RowParts*>(g_object_get_data(G_OBJECT(gtk_list_item_get_child(item)), "parts"));
    const Listed& listed = listed_of(G_LIST_MODEL(model));
    const std::size_t index =
        std::stoul(gtk_string_object_get_string(GTK_STRING_OBJECT(gtk_list_item_get_item(item))));
    // Skips an index beyond the current files. Such an index can remain for a moment while a fresh
    // read is being spliced in.
    if (index >= listed.files.size()) return;
    const BackupFile& file = listed.files[index];
    gtk_label_set_text(parts->when, backup_time_words(file.taken).c_str());
    bool damaged = false;
    const std::string about = about_text(listed, index, damaged);
    gtk_label_set_text(parts->about, right_to_left_paragraph(about).c_str());
    // What is damaged reads in the theme's colour for errors.
    for (GtkWidget* label : {GTK_WIDGET(parts->when), GTK_WIDGET(parts->about)}) {
        if (damaged) {
            gtk_widget_add_css_class(label, "error");
        } else {
            gtk_widget_remove_css_class(label, "error");
        }
    }
    // A screen reader names the backup the button acts on.
    set_accessible_name(GTK_WIDGET(parts->show),
                        std::string(SHOW_IN_FOLDER_WORD) + " " + file.name);
    // The pointer to the Listed holds for as long as the model, and the model outlives every row
    // it binds.
    g_object_set_data_full(G_OBJECT(parts->show), "file", new ShowFile{&listed, index},
                           [](gpointer p) { delete static_cast<ShowFile*>(p); });
}

// Shown by the stack's "empty" page when a read finds no backups.
GtkWidget* empty_view() {
    GtkWidget* empty = adw_status_page_new();
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(empty), "document-save-symbolic");
    adw_status_page_set_title(ADW_STATUS_PAGE(empty), NONE_YET);
    adw_status_page_set_description(ADW_STATUS_PAGE(empty), NONE_YET_TEXT);
    gtk_widget_add_css_class(empty, "compact");
    return empty;
}

// Empty words hide the label. `trouble` switches the theme's error colour on or off, so the
// previous message's colour never lingers.
void say_state(Listed& listed, const std::string& words, bool trouble) {
    GtkWidget* label = listed.place_state.get();
    gtk_label_set_text(GTK_LABEL(label), right_to_left_paragraph(words).c_str());
    gtk_widget_set_visible(label, !words.empty());
    if (trouble) {
        gtk_widget_add_css_class(label, "error");
    } else {
        gtk_widget_remove_css_class(label, "error");
    }
}

// Puts up to `count` more of `files` in the model; `anew`: in place of all it held.
void take_in_rows(Listed& listed, std::size_t count, bool anew) {
    // When anew, counting restarts at 0 and the splice removes every item the model held. Example:
    // 40 old items, 100 files, count 25 gives from 0 and to 25; 40 items are removed, "0" to "24"
    // are inserted, and in_model becomes 25.
    const std::size_t from = anew ? 0 : listed.in_model;
    // Clamped to the number of files, so a count of files.size() from the caller cannot overrun.
    const std::size_t to = std::min(listed.files.size(), from + count);
    std::vector<std::string> indexes;
    for (std::size_t i = from; i < to; ++i)
        indexes.push_back(std::to_string(i));
    // The pointers point into `indexes`, which stays alive through the splice. The null at the end
    // terminates the array that gtk_string_list_splice reads.
    std::vector<const char*> strings;
    for (const std::string& index : indexes)
        strings.push_back(index.c_str());
    strings.push_back(nullptr);
    const auto removed = static_cast<guint>(anew ? listed.in_model : 0);
    gtk_string_list_splice(listed.model, static_cast<guint>(from), removed, strings.data());
    listed.in_model = to;
}

// Runs after each frame the window paints, taking in the next batch, so each frame measures only a
// few new rows.
void on_rows_painted(GdkFrameClock*, gpointer data) {
    Listed& listed = *static_cast<Listed*>(data);
    take_in_rows(listed, listed.in_model < ROWS_WITH_WIDGETS ? ROWS_PER_FRAME : listed.files.size(),
                 false);
    // With every file in the model, resetting taking_in ends the batching for this read.
    if (listed.in_model >= listed.files.size()) listed.taking_in.reset();
}

// What was read of the folder and the place.
struct Read {
    std::vector<BackupFile> files;
    std::vector<CopyState> copies;
    std::optional<std::string> place;
    std::optional<PlaceState> state;
};

// The reply of read_again, run on the main loop. It replaces the files, copy states and place
// wholesale, then rebuilds the model from index 0.
void show_read(Listed& listed, Read read) {
    listed.files = std::move(read.files);
    listed.copies = std::move(read.copies);
    listed.place = std::move(read.place);
    const std::string place_text =
        listed.place ? right_to_left_paragraph("پوشه: " + left_to_right_isolate(*listed.place))
                     : NO_PLACE;
    gtk_label_set_text(GTK_LABEL(listed.place_label.get()), place_text.c_str());
    // Copying all needs a place, so the button follows whether one was read.
    gtk_widget_set_sensitive(listed.copy_all.get(), listed.place.has_value());
    // Only a place in trouble is said here. A fine place leaves the state label alone, so the
    // outcome that copy or check put there before calling read_again stays visible.
    if (read.state && read.state->condition != PlaceCondition::fine) {
        const NoticeWords words = place_state_words(*read.state);
        say_state(listed, words.title + ". " + words.text, true);
    }

    // What the model held before goes with the first rows of what was read.
    listed.taking_in.reset();
    // Taken from the model itself, so the fresh splice removes everything in it, including rows of
    // an earlier read that was still being taken in.
    listed.in_model = g_list_model_get_n_items(G_LIST_MODEL(listed.model));
    // No frame clock means the stack is not realized, and no after-paint would ever come. In that
    // case every row goes in at once.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(listed.stack.get());
    take_in_rows(listed, clock != nullptr ? ROWS_PER_FRAME : listed.files.size(), true);
    if (listed.in_model < listed.files.size()) {
        // Connected only when rows remain after the first batch.
        listed.taking_in.emplace(
            clock, g_signal_connect(clock, "after-paint", G_CALLBACK(on_rows_painted), &listed));
    }
    auto* stack = GTK_STACK(listed.stack.get());
    // Leaves the "reading" page only once the first read has answered.
    gtk_stack_set_visible_child_name(stack, listed.files.empty() ? "empty" : "list");
    log_next_paint(listed.stack.get(), "backups-shown");
}

// Reads the folder, each backup's copy state and the place in the file work; the reply holds
// the model (and with it what the window shows), which outlives a window closed meanwhile.
void read_again(Listed& listed) {
    // The posted function runs on the file work and captures the data folder by value along with a
    // model reference. Its returned reply finds the Listed again through that model.
    listed.config.file_work->post([data_dir = listed.config.data_dir,
                                   model = GObjectPtr<GtkStringList>(GTK_STRING_LIST(
                                       g_object_ref(listed.model)))]() mutable -> FileReply {
        Read read;
        read.files = list_backup_files(data_dir);
        std::vector<std::string> names;
        for (const BackupFile& file : read.files)
            names.push_back(file.name);
        read.copies = copy_states(data_dir, names);
        // The place is read from the profile folder. Its state is looked up only when a place is
        // set, so `state` stays empty without one.
        read.place = load_copy_place(profile_folder_path(data_dir));
        if (read.place) read.state = place_state(*read.place);
        return [read = std::move(read), model = std::move(model)]() mutable {
            show_read(listed_of(G_LIST_MODEL(model.get())), std::move(read));
        };
    });
}

// Total 0 means the work has not reported yet, so the bar pulses. Otherwise done is clamped to
// total. Example: 3 of 12 gives a fraction of 0.25 and the text 3 of 12 in Persian digits.
gboolean on_progress(gpointer data) {
    Listed& listed = *static_cast<Listed*>(data);
    const std::size_t total = *listed.total;
    auto* bar = GTK_PROGRESS_BAR(listed.progress.get());
    if (total > 0) {
        const std::size_t done = std::min<std::size_t>(*listed.done, total);
        gtk_progress_bar_set_fraction(bar, static_cast<double>(done) / static_cast<double>(total));
        const std::string text = persian_number(done) + " از " + persian_number(total);
        gtk_progress_bar_set_text(bar, text.c_str());
    } else {
        gtk_progress_bar_pulse(bar);
    }
    return G_SOURCE_CONTINUE;
}

// Long work on every backup (copying, checking): the buttons wait and a bar shows how far it is.
void begin_long_work(Listed& listed) {
    *listed.done = 0;
    *listed.total = 0;
    // Disabling the whole button box stops a second copy, check or place choice from starting
    // while this work runs.
    gtk_widget_set_sensitive(listed.buttons.get(), FALSE);
    gtk_widget_set_visible(listed.progress.get(), TRUE);
    // Clears the outcome of any earlier work, so that outcome does not stand beside a new bar.
    say_state(listed, "", false);
    // Replaces any earlier timer rather than adding a second one.
    listed.progress_timer.reset(g_timeout_add(PROGRESS_MS, on_progress, &listed));
}

// Called first in each long-work reply, before the outcome is said and the list is read again.
void end_long_work(Listed& listed) {
    listed.progress_timer.reset();
    gtk_widget_set_visible(listed.progress.get(), FALSE);
    gtk_widget_set_sensitive(listed.buttons.get(), TRUE);
}

// The closure captures only the shared counters, never the Listed, so the file work may call it
// after the window has closed.
std::function<void(std::size_t, std::size_t)> progress_of(Listed& listed) {
    return [done = listed.done, total = listed.total](std::size_t now, std::size_t all) {
        *done = now;
        *total = all;
    };
}

// A new reference for a reply to carry. It is released when the reply's GObjectPtr goes.
GObjectPtr<GtkStringList> model_ref(Listed& listed) {
    return GObjectPtr<GtkStringList>(GTK_STRING_LIST(g_object_ref(listed.model)));
}

void on_copy_all(GtkButton*, gpointer data) {
    Listed& listed = *static_cast<Listed*>(data);
    begin_long_work(listed);
    listed.config.file_work->post([data_dir = listed.config.data_dir,
                                   progress = progress_of(listed),
                                   model = model_ref(listed)]() mutable -> FileReply {
        // copy_all_backups runs on the file work as the reply is built. The reply then shows its
        // round on the main loop.
        return [round = copy_all_backups(data_dir, progress), model = std::move(model)] {
            Listed& listed = listed_of(G_LIST_MODEL(model.get()));
            end_long_work(listed);
            // No waiting copies means every backup reached the place. Otherwise the waiting ones
            // are said in the error colour.
            if (round.waiting.empty()) {
                say_state(listed, ALL_COPIED, false);
            } else {
                const NoticeWords words = waiting_copies_words(round);
                say_state(listed, words.title + ". " + words.text, true);
            }
            // Read again, so each row's copy state reflects this round.
            read_again(listed);
        };
    });
}

void on_check_all(GtkButton*, gpointer data) {
    Listed& listed = *static_cast<Listed*>(data);
    log_moment("backups-check");
    begin_long_work(listed);
    listed.config.file_work->post([data_dir = listed.config.data_dir,
                                   progress = progress_of(listed),
                                   model = model_ref(listed)]() mutable -> FileReply {
        return [checks = check_all_backups(data_dir, progress), model = std::move(model)] {
            log_moment("backups-checked");
            Listed& listed = listed_of(G_LIST_MODEL(model.get()));
            end_long_work(listed);
            // Results from a previous check are dropped, so a row that is now sound no longer
            // reads as damaged.
            listed.checks.clear();
            std::size_t damaged = 0;
            for (const BackupCheck& check : checks) {
                // A backup whose original and copy are both damaged counts once.
                if (check.original.state == SumState::damaged || check.copy == CopyState::damaged) {
                    ++damaged;
                }
                listed.checks[check.name] = check;
            }
            say_state(
                listed,
                damaged == 0 ? std::string(ALL_SOUND) : persian_number(damaged) + DAMAGED_FOUND,
                damaged != 0);
            read_again(listed);
        };
    });
}

// `model` is held by the handler: the backups window may close while the chooser is open.
void on_place_chosen(GtkNativeDialog* dialog, int response, gpointer model) {
    Listed& listed = listed_of(G_LIST_MODEL(model));
    // Any other response, such as cancel or close, saves nothing. The dialog is still released
    // below.
    if (response == GTK_RESPONSE_ACCEPT) {
        auto folder = adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        GCharPtr path(folder ? g_file_get_path(folder.get()) : nullptr);
        if (path) {
            listed.config.file_work->post([data_dir = listed.config.data_dir,
                                           path = std::string(path.get()),
                                           model = model_ref(listed)]() mutable -> FileReply {
                int error = 0;
                // The place is saved on the file work. On failure, `error` holds an errno value
                // that g_strerror turns into words.
                const bool kept = save_copy_place(profile_folder_path(data_dir), path, &error);
                return [kept, error, model = std::move(model)] {
                    Listed& listed = listed_of(G_LIST_MODEL(model.get()));
                    if (!kept) {
                        say_state(listed,
                                  std::string("جای دوم نگه داشته نشد: ") +
                                      left_to_right_isolate(g_strerror(error)),
                                  true);
                    } else {
                        // Success clears any earlier trouble. read_again then shows the new place
                        // and re-enables copying.
                        say_state(listed, "", false);
                    }
                    read_again(listed);
                };
            });
        }
    }
    // Releases the chooser made by on_choose_place. This happens once per response, whatever the
    // answer.
    g_object_unref(dialog);
}

// Opens a folder chooser, modal over the backups window. Its answer arrives in on_place_chosen.
void on_choose_place(GtkButton* button, gpointer data) {
    Listed& listed = *static_cast<Listed*>(data);
    auto* window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(button)));
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        PLACE_TITLE, window, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, CHOOSE, CANCEL_WORD);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // The place chosen before, else where the desktop mounts drives (/media/USER), else home.
    std::string start = listed.place.value_or("");
    // Without an earlier place, the chooser starts at /media/USER if that directory exists, else
    // at home.
    if (start.empty()) {
        GCharPtr media(g_build_filename("/media", g_get_user_name(), nullptr));
        start = g_file_test(media.get(), G_FILE_TEST_IS_DIR) ? media.get() : g_get_home_dir();
    }
    auto folder = adopt(g_file_new_for_path(start.c_str()));
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.get(), nullptr);
    // The handler gets its own model reference, which is released when the handler is
    // disconnected. A window closed while the chooser is open therefore leaves the Listed in place
    // for the answer.
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(on_place_chosen), g_object_ref(listed.model),
        [](gpointer model, GClosure*) { g_object_unref(model); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Every button made here gets the Listed as its handler data, and that Listed lives as long as the
// model.
GtkWidget* labelled_button(const char* label, GCallback callback, Listed& listed) {
    GtkWidget* button = gtk_button_new_with_label(label);
    g_signal_connect(button, "clicked", callback, &listed);
    return button;
}

// The second place: where it is, how it stands, and the buttons that act on every backup.
GtkWidget* place_section(Listed& listed) {
    // Its widgets are stored in the Listed below, so show_read, say_state and the long-work
    // helpers can reach them.
    GtkWidget* section = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_add_css_class(section, "backup-place");
    GtkWidget* title = gtk_label_new(PLACE_TITLE);
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    gtk_widget_add_css_class(title, "heading");
    GtkWidget* where = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(where), 0);
    gtk_label_set_wrap(GTK_LABEL(where), TRUE);
    gtk_label_set_selectable(GTK_LABEL(where), TRUE);
    GtkWidget* state = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(state), 0);
    gtk_label_set_wrap(GTK_LABEL(state), TRUE);
    gtk_widget_set_visible(state, FALSE);
    GtkWidget* progress = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(progress), TRUE);
    gtk_widget_set_visible(progress, FALSE);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* copy_all = labelled_button(COPY_ALL, G_CALLBACK(on_copy_all), listed);
    GtkWidget* check_all = labelled_button(CHECK_ALL, G_CALLBACK(on_check_all), listed);
    gtk_box_append(GTK_BOX(buttons),
                   labelled_button(CHOOSE_PLACE, G_CALLBACK(on_choose_place), listed));
    gtk_box_append(GTK_BOX(buttons), copy_all);
    gtk_box_append(GTK_BOX(buttons), check_all);
    // Kept disabled until show_read finds a place.
    gtk_widget_set_sensitive(copy_all, FALSE);  // until a place is known
    for (GtkWidget* part : {title, where, state, progress, buttons})
        gtk_box_append(GTK_BOX(section), part);
    // These references outlive the window's own, so replies after a close never touch freed
    // widgets.
    listed.place_label.reset(GTK_WIDGET(g_object_ref(where)));
    listed.place_state.reset(GTK_WIDGET(g_object_ref(state)));
    listed.progress.reset(GTK_WIDGET(g_object_ref(progress)));
    listed.buttons.reset(GTK_WIDGET(g_object_ref(buttons)));
    listed.copy_all.reset(GTK_WIDGET(g_object_ref(copy_all)));
    listed.check_all.reset(GTK_WIDGET(g_object_ref(check_all)));
    return section;
}

}  // namespace

// The window is destroyed with its parent. The model and Listed live on while any posted work or
// open chooser still holds the model.
void show_backups_window(GtkWindow* parent, const BackupsWindowConfig& config) {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), BACKUPS_WINDOW_TITLE);
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    // Closes along with the main window.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(window), 720, 600);
    gtk_widget_add_css_class(window, "tarno-vesk");  // the program's font

    // Its only reference passes to the selection below. From there the model lives through the
    // list view and any reply holding a reference.
    GtkStringList* model = gtk_string_list_new(nullptr);
    auto* listed = new Listed;
    listed->config = config;
    listed->model = model;
    // The Listed is deleted when the last model reference goes, and never before.
    g_object_set_data_full(G_OBJECT(model), FILES_KEY, listed,
                           [](gpointer p) { delete static_cast<Listed*>(p); });
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    g_signal_connect(factory, "setup", G_CALLBACK(on_setup), nullptr);
    // The bind handler gets the model so it can find the Listed through listed_of.
    g_signal_connect(factory, "bind", G_CALLBACK(on_bind), model);
    // The selection takes the model's reference, the list view the selection's.
    GtkNoSelection* selection = gtk_no_selection_new(G_LIST_MODEL(model));
    // Takes the selection's reference, and with it the model's.
    GtkWidget* list = gtk_list_view_new(GTK_SELECTION_MODEL(selection), factory);
    gtk_widget_add_css_class(list, "backups-list");
    gtk_list_view_set_show_separators(GTK_LIST_VIEW(list), TRUE);
    set_accessible_name(list, BACKUPS_WINDOW_TITLE);
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);

    GtkWidget* reading = gtk_label_new(READING);
    gtk_widget_add_css_class(reading, "dim-label");
    GtkWidget* stack = gtk_stack_new();
    gtk_stack_add_named(GTK_STACK(stack), reading, "reading");
    gtk_stack_add_named(GTK_STACK(stack), scrolled, "list");
    gtk_stack_add_named(GTK_STACK(stack), empty_view(), "empty");
    gtk_stack_set_visible_child_name(GTK_STACK(stack), "reading");
    gtk_widget_set_vexpand(stack, TRUE);
    // Held so show_read can switch pages and find the frame clock even after the window is gone.
    listed->stack.reset(GTK_WIDGET(g_object_ref(stack)));

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(content, "backups-window");
    gtk_box_append(GTK_BOX(content), place_section(*listed));
    gtk_box_append(GTK_BOX(content), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    gtk_box_append(GTK_BOX(content), stack);
    gtk_window_set_child(GTK_WINDOW(window), content);
    // Called only once every widget it touches exists. Until the reply comes, the stack shows
    // "reading".
    read_again(*listed);

    // Escape closes the window like its close button.
    close_on_escape(window);

    set_right_to_left(window);
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace tarno_vesk
