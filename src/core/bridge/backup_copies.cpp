/*
 * Copies each backup into a second folder the user chose and keeps the list of copies still
 * waiting, in two small JSON files in the profile folder. These are read by a member reader and
 * written by hand. copy_backup makes one copy: it checks the place, never replaces a different
 * file, writes a temporary file, compares its read-back SHA-256 with the kept or freshly taken
 * sum, and only then names it. copy_in_order runs copy_backup over names in order, and the public
 * rounds feed it from the waiting file, a new backup or the whole backups folder. copy_states and
 * check_all_backups report on the copies, and the latter remakes damaged ones.
 */
#include "bridge/backup_copies.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>
#include <tuple>

#include "bridge/backups.hpp"
#include "json/json_reader.hpp"
#include "json/json_writer.hpp"
#include "platform/checksum.hpp"
#include "platform/files.hpp"
#include "shell/data_dir.hpp"

namespace tarno_vesk {
namespace {

// Copies are written under this name in the place first, and take the backup's name only once
// complete and read back.
constexpr std::string_view COPY_TEMP_PREFIX = ".tarno-vesk-copy-";

// age_of and backup_names cut or test these to find the stamp, so they must match the names
// backup_file_name makes.
constexpr std::string_view BACKUP_PREFIX = "tarno-vesk-backup-";
constexpr std::string_view BACKUP_SUFFIX = ".json";

// Errors that say the place is not there just now rather than refusing to be written: a drive
// pulled out (EIO, ENODEV), a network share gone (ENOTCONN, ESTALE, EHOSTDOWN, ...).
bool place_gone(int error) {
    // Any errno not listed here counts as the place refusing writes, so place_state_of_error
    // reports cannot_write rather than missing for it.
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO:
        case ENOMEDIUM:
        case ENOTCONN:
        case ESTALE:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
        case ETIMEDOUT:
        case ECONNREFUSED:
        case ECONNRESET:
        case ESHUTDOWN:
            return true;
        default:
            return false;
    }
}

// With no '/' in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
// comes back.
std::string file_name_of(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// A text list under one member of one object: the place file's "folder" is a text, the waiting
// file's "waiting" a list of texts. Anything else in the file is passed over.
struct MemberReader {
    // The member's key, and whether its value is to be a list of texts (the waiting file) or one
    // text (the place file).
    std::string wanted;
    bool list = false;
    // texts gathers every accepted text, and found records that the member was met at all, so an
    // empty list still reads as found.
    std::vector<std::string> texts;
    bool found = false;
    // depth counts open objects and arrays: 1 inside the top object, 2 inside a list that is that
    // object's member.
    int depth = 0;
    bool in_member = false;
    bool skip_next = false;

    // Given to the parser: after key() sees any other member, or any key inside a nested value,
    // that value is to be passed over.
    bool skip_value() const { return skip_next; }
    bool key(std::string&& name) {
        // Only a key of the top object (depth 1) equal to wanted opens the member; in_member stays
        // as set until the next key.
        skip_next = depth != 1 || name != wanted;
        in_member = !skip_next;
        return true;
    }
    bool begin_object() {
        ++depth;
        // Only the top object is accepted; an object at any deeper depth gives false.
        return depth == 1;
    }
    bool end_object() {
        --depth;
        return true;
    }
    bool begin_array() {
        ++depth;
        // A list is accepted only in list mode, as the wanted member's value, directly under the
        // top object.
        if (!in_member || !list || depth != 2) return false;
        found = true;
        return true;
    }
    bool end_array() {
        --depth;
        return true;
    }
    bool string(std::string&& text) {
        if (!in_member) return false;
        // In list mode only the list's own elements count. Without a list, each text sets found,
        // so a member given twice leaves two texts, which parse_copy_place then rejects.
        if (list && depth != 2) return false;
        if (!list) found = true;
        texts.push_back(std::move(text));
        return true;
    }
    // Numbers, booleans and nulls that reach the reader are refused, so a wanted member of the
    // wrong type fails the read.
    bool number() { return false; }
    bool boolean(bool) { return false; }
    bool null() { return false; }
};

std::optional<std::vector<std::string>> read_member(std::string_view text, std::string wanted,
                                                    bool list) {
    MemberReader reader{std::move(wanted), list, {}, false, 0, false, false};
    // Gives nothing both for text the parser rejects and for text without the member; an empty
    // list counts as found and gives an empty vector.
    if (!json::parse(text, reader) || !reader.found) return std::nullopt;
    return std::move(reader.texts);
}

std::vector<std::string> load_waiting(const std::string& profile) {
    auto text = platform::read_whole_file(platform::path_join(profile, WAITING_COPIES_FILE));
    if (!text) return {};
    // A missing or unreadable file, or one with no readable "waiting" list, means nothing waits.
    return read_member(*text, "waiting", true).value_or(std::vector<std::string>{});
}

void save_waiting(const std::string& profile, const std::vector<std::string>& waiting) {
    // Written in a fixed layout, with json::append_string quoting and escaping each name; with no
    // names the list closes on the same line as "waiting": [.
    std::string out = "{\n  \"waiting\": [";
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        json::append_string(out, waiting[i]);
    }
    out += waiting.empty() ? "]\n}\n" : "\n  ]\n}\n";
    // The profile folder may not exist yet on the first save.
    platform::create_dir_all(profile);
    platform::replace_file(platform::path_join(profile, WAITING_COPIES_FILE), out);
}

// The order backups were made in: the time in the name, then the counter of a name taken
// twice in one second ("...-093000.json" before "...-093000-1.json" before "...-093000-2.json").
std::tuple<std::string_view, unsigned, std::string_view> age_of(std::string_view name) {
    // Only names that passed backup_names' prefix and suffix test reach here, so both cuts stay in
    // range.
    std::string_view rest = name.substr(BACKUP_PREFIX.size());
    rest.remove_suffix(BACKUP_SUFFIX.size());
    // The stamp is the first 15 characters: eight date digits, '-', and six time digits. A counter
    // is read only after a '-' at index 15. For a name ending in stamp + "-2.json", rest is stamp
    // + "-2" and the counter is 2; with no counter it stays 0 and sorts first.
    const std::string_view stamp = rest.substr(0, std::min<std::size_t>(rest.size(), 15));
    unsigned counter = 0;
    if (rest.size() > 16 && rest[15] == '-') {
        std::from_chars(rest.data() + 16, rest.data() + rest.size(), counter);
    }
    // The whole name is the last key, so names with equal stamps and counters still sort in one
    // fixed order.
    return {stamp, counter, name};
}

// Copies `names` in order while the place takes them; the rest wait.
CopyRound copy_in_order(const std::string& data_dir, const std::string& place,
                        const std::vector<std::string>& names,
                        const std::function<void(std::size_t, std::size_t)>& progress) {
    const std::string profile = profile_folder_path(data_dir);
    const std::string backups = backups_folder_path(data_dir);
    // Sums are loaded once and written back once after the loop, and only if some backup without a
    // kept sum got one in this round.
    BackupSums sums = load_backup_sums(profile);
    bool sums_changed = false;
    CopyRound round;
    round.place = place;
    round.state = place_state(place);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Progress is reported before each name, with i already done, and once more at the end
        // with all done.
        if (progress) progress(i, names.size());
        const std::string& name = names[i];
        // Once the place has failed in this round, every later name goes to waiting untried, which
        // keeps the waiting list oldest first.
        if (round.state.condition != PlaceCondition::fine) {
            round.waiting.push_back(name);
            continue;
        }
        const auto kept = find_backup_sum(sums, name);
        const CopyAttempt attempt = copy_backup(platform::path_join(backups, name), place, kept);
        switch (attempt.result) {
            case CopyResult::copied:
            case CopyResult::already_there:
                ++round.copied;
                // A backup with no kept sum takes the one found while copying; an empty sha256 is
                // never recorded.
                if (!kept && !attempt.original.sha256.empty()) {
                    set_backup_sum(sums, {name, attempt.original});
                    sums_changed = true;
                }
                continue;
            case CopyResult::place_trouble:
                // The attempt's place state replaces the round's, so the check at the top of the
                // loop makes every later name wait.
                round.state = attempt.place;
                round.waiting.push_back(name);
                continue;
            case CopyResult::original_unreadable:
                // A backup that has vanished from the backups folder is dropped instead of
                // waiting; any other read error makes it wait like the cases below.
                if (attempt.error == ENOENT) continue;  // the backup itself is gone
                [[fallthrough]];
            case CopyResult::name_taken:
            case CopyResult::original_damaged:
            case CopyResult::copy_damaged:
                round.waiting.push_back(name);
                // why starts as copied and is set only once, so it keeps the first such reason.
                if (round.why == CopyResult::copied) round.why = attempt.result;
                continue;
        }
    }
    if (progress) progress(names.size(), names.size());
    if (sums_changed) {
        platform::create_dir_all(profile);
        platform::replace_file(platform::path_join(profile, BACKUP_SUMS_FILE),
                               format_backup_sums(sums));
    }
    // The room left is looked at only when something was written; if disk_space fails, low_room
    // stays empty.
    if (round.copied > 0) {
        if (auto space = platform::disk_space(place)) {
            round.low_room = low_room(space->free, space->total);
        }
    }
    return round;
}

// Copies what waited, and `also` after it, and keeps what still waits.
CopyRound copy_waiting_and(const std::string& data_dir, const std::optional<std::string>& also) {
    const std::string profile = profile_folder_path(data_dir);
    auto place = load_copy_place(profile);
    // With no place set, the round is empty, its place is nothing and the waiting file is not
    // touched.
    if (!place) return {};
    const std::vector<std::string> waited = load_waiting(profile);
    std::vector<std::string> names = waited;
    // also is added only when it is not already waiting, so a name given twice is copied once and
    // keeps its earlier spot.
    if (also && std::ranges::find(names, *also) == names.end()) names.push_back(*also);
    CopyRound round = copy_in_order(data_dir, *place, names, {});
    // The waiting file is rewritten only when the round changed the list.
    if (round.waiting != waited) save_waiting(profile, round.waiting);
    return round;
}

}  // namespace

// For folder /media/x the text is {, then "folder": "/media/x", then }, each on its own line, the
// path quoted and escaped by json::append_string.
std::string format_copy_place(const std::string& folder) {
    std::string out = "{\n  \"folder\": ";
    json::append_string(out, folder);
    out += "\n}\n";
    return out;
}

std::optional<std::string> parse_copy_place(std::string_view text) {
    auto found = read_member(text, "folder", false);
    // Exactly one text must have been read, and it must start with '/', so a relative path or a
    // repeated member reads as no place.
    if (!found || found->size() != 1 || !found->front().starts_with('/')) return std::nullopt;
    return std::move(found->front());
}

std::optional<std::string> load_copy_place(const std::string& profile_folder) {
    auto text = platform::read_whole_file(platform::path_join(profile_folder, BACKUP_COPY_FILE));
    if (!text) return std::nullopt;
    return parse_copy_place(*text);
}

bool save_copy_place(const std::string& profile_folder, const std::optional<std::string>& folder,
                     int* error) {
    platform::create_dir_all(profile_folder);
    const std::string file = platform::path_join(profile_folder, BACKUP_COPY_FILE);
    if (!folder) {
        // With no place, the copies that waited for it wait for nothing.
        save_waiting(profile_folder, {});
        // The file keeps {}, which has no folder member, so load_copy_place gives nothing for it.
        // The waiting list is emptied before this write, even if the write then fails.
        if (platform::replace_file(file, "{}\n", error)) return true;
        return false;
    }
    if (!folder->starts_with('/')) {
        // A relative path is refused with EINVAL, and the file stays as it was.
        if (error != nullptr) *error = EINVAL;
        return false;
    }
    return platform::replace_file(file, format_copy_place(*folder), error);
}

PlaceState place_state_of_error(int error) {
    // Zero gives the default state: fine, with no error and no NoRoom.
    if (error == 0) return {};
    return {place_gone(error) ? PlaceCondition::missing : PlaceCondition::cannot_write, error, {}};
}

PlaceState place_state(const std::string& folder) {
    return place_state_of_error(platform::folder_write_problem(folder));
}

CopyAttempt copy_backup(const std::string& original, const std::string& place,
                        const std::optional<platform::FileSum>& kept) {
    // done and trouble capture attempt by reference, set its result and error, and return it by
    // value; every exit below goes through one of them.
    CopyAttempt attempt;
    auto done = [&](CopyResult result, int error = 0) {
        attempt.result = result;
        attempt.error = error;
        return attempt;
    };
    auto trouble = [&](PlaceState state) {
        attempt.place = std::move(state);
        return done(CopyResult::place_trouble, attempt.place.error);
    };
    const std::string name = file_name_of(original);
    const std::string target = platform::path_join(place, name);

    // The place is checked before any file in it, so a missing drive is reported as place trouble.
    PlaceState state = place_state(place);
    if (state.condition != PlaceCondition::fine) return trouble(state);

    // A file of that name there already: a copy made before (the same bytes) or another file,
    // which is never replaced.
    int there_error = 0;
    // sum_of_file reads the whole existing target. The reference is the kept sum when one is
    // given, else the original read now.
    if (auto there = platform::sum_of_file(target, &there_error)) {
        int read_error = 0;
        auto reference = kept ? kept : platform::sum_of_file(original, &read_error);
        if (!reference) return done(CopyResult::original_unreadable, read_error);
        attempt.original = *reference;
        return done(*there == *reference ? CopyResult::already_there : CopyResult::name_taken);
    }
    // ENOENT, no file of that name, is the only error after which copying goes on.
    if (there_error != ENOENT) {
        if (place_gone(there_error)) return trouble(place_state_of_error(there_error));
        return done(CopyResult::name_taken, there_error);  // a folder, a device, ...
    }

    int size_error = 0;
    const auto size = platform::file_size(original, &size_error);
    if (!size) return done(CopyResult::original_unreadable, size_error);
    // If disk_space fails, the room check is passed over and the copy is tried; a NoRoom from
    // no_room_for becomes cannot_write with ENOSPC.
    if (auto space = platform::disk_space(place)) {
        if (auto no_room = no_room_for(*size, space->free, space->total)) {
            return trouble({PlaceCondition::cannot_write, ENOSPC, no_room});
        }
    }

    platform::remove_stale_temp_files(place, COPY_TEMP_PREFIX);
    platform::NewFile copy(place, COPY_TEMP_PREFIX);
    int read_error = 0;
    auto read = platform::copy_summed(original, copy, &read_error);
    // A write error on the copy is checked before the read result, so a failing place counts as
    // place trouble even when the read also stopped.
    if (copy.error() != 0) return trouble(place_state_of_error(copy.error()));
    if (!read) return done(CopyResult::original_unreadable, read_error);
    attempt.original = *read;
    // The original no longer matches its kept sum, so the copy is not given the backup's name.
    if (kept && *kept != *read) return done(CopyResult::original_damaged);

    // What the drive holds, not what the system still has in memory, is what is compared.
    if (!copy.flush_to_disk()) return trouble(place_state_of_error(copy.error()));
    int back_error = 0;
    // The sum comes from the copy's own descriptor after the flush and must equal the sum of what
    // was read from the original.
    auto back = platform::sum_of_descriptor(copy.descriptor(), &back_error);
    if (!back) return trouble(place_state_of_error(back_error));
    if (*back != *read) return done(CopyResult::copy_damaged);

    // publish_as gives the temporary file the backup's name without replacing a file already
    // there.
    switch (copy.publish_as(name)) {
        case platform::NewFile::Naming::placed:
            return done(CopyResult::copied);
        case platform::NewFile::Naming::name_taken: {
            // Made meanwhile by someone else: counted as copied only with the same bytes.
            auto there = platform::sum_of_file(target);
            return done(there && *there == *read ? CopyResult::already_there
                                                 : CopyResult::name_taken);
        }
        case platform::NewFile::Naming::failed:
            break;
    }
    // Reached only when naming failed; the copy's errno decides between missing and cannot_write.
    return trouble(place_state_of_error(copy.error()));
}

CopyRound copy_new_backup(const std::string& data_dir, const std::string& name) {
    return copy_waiting_and(data_dir, name);
}

void keep_copy_waiting(const std::string& data_dir, const std::string& name) {
    const std::string profile = profile_folder_path(data_dir);
    // With no place set nothing is noted; a name already waiting keeps its spot, and the file is
    // not rewritten.
    if (!load_copy_place(profile)) return;
    std::vector<std::string> waiting = load_waiting(profile);
    if (std::ranges::find(waiting, name) != waiting.end()) return;
    waiting.push_back(name);
    save_waiting(profile, waiting);
}

CopyRound copy_waiting_backups(const std::string& data_dir) {
    return copy_waiting_and(data_dir, std::nullopt);
}

CopyRound copy_all_backups(const std::string& data_dir,
                           const std::function<void(std::size_t, std::size_t)>& progress) {
    const std::string profile = profile_folder_path(data_dir);
    auto place = load_copy_place(profile);
    if (!place) {
        // progress still gets one call, with zero of zero, so a caller waiting for the end hears
        // of it.
        if (progress) progress(0, 0);
        return {};
    }
    const std::vector<std::string> waited = load_waiting(profile);
    // What the place holds already is not copied again; a place that cannot be listed is
    // found out by the first copy.
    const auto in_place = platform::regular_files_in(*place).value_or(std::vector<std::string>{});
    // A backup is skipped when a file of its name is in the place, unless it was waiting; then
    // copy_backup decides between already there and a different file.
    const std::set<std::string> there(in_place.begin(), in_place.end());
    std::vector<std::string> names;
    for (std::string& name : backup_names(data_dir)) {
        if (!there.contains(name) || std::ranges::find(waited, name) != waited.end()) {
            names.push_back(std::move(name));
        }
    }
    CopyRound round = copy_in_order(data_dir, *place, names, progress);
    // A waited name no longer in the backups folder never enters names, so it drops out of the
    // saved waiting list.
    if (round.waiting != waited) save_waiting(profile, round.waiting);
    return round;
}

std::vector<std::string> backup_names(const std::string& data_dir) {
    auto files = platform::regular_files_in(backups_folder_path(data_dir));
    if (!files) return {};
    std::vector<std::string> names;
    for (std::string& name : *files) {
        // The name must hold something between prefix and suffix, so age_of has text to cut the
        // stamp from.
        if (name.size() > BACKUP_PREFIX.size() + BACKUP_SUFFIX.size() &&
            name.starts_with(BACKUP_PREFIX) && name.ends_with(BACKUP_SUFFIX)) {
            names.push_back(std::move(name));
        }
    }
    // Sorted by age_of's tuple, with the counter compared as a number, so counter 10 comes after
    // counter 2 even though its text sorts first.
    std::ranges::sort(names, {}, [](const std::string& name) { return age_of(name); });
    return names;
}

std::vector<CopyState> copy_states(const std::string& data_dir,
                                   const std::vector<std::string>& names) {
    const std::string profile = profile_folder_path(data_dir);
    auto place = load_copy_place(profile);
    // Without a place, each name gets no_place.
    if (!place) return std::vector<CopyState>(names.size(), CopyState::no_place);
    const BackupSums sums = load_backup_sums(profile);
    std::vector<CopyState> states;
    for (const std::string& name : names) {
        // A copy whose size cannot be read, for any reason, counts as waiting.
        auto copy = platform::file_size(platform::path_join(*place, name));
        if (!copy) {
            states.push_back(CopyState::waiting);
            continue;
        }
        auto kept = find_backup_sum(sums, name);
        // The expected size is the kept sum's size, else the original's size now; if neither is
        // known, the copy counts as copied. A 2048-byte copy against a kept 4096 is damaged, but
        // equal sizes with other bytes still read as copied here.
        auto size =
            kept ? std::optional(kept->size)
                 : platform::file_size(platform::path_join(backups_folder_path(data_dir), name));
        states.push_back(!size || *size == *copy ? CopyState::copied : CopyState::damaged);
    }
    return states;
}

namespace {

// The damaged copy goes aside under a name of its own, and a sound one is made in its place.
bool remake_copy(const std::string& data_dir, const std::string& place, const std::string& name,
                 const platform::FileSum& sum) {
    const std::string copy = platform::path_join(place, name);
    std::string aside = copy + ".damaged";
    // The names tried are name.damaged, then name.1.damaged up to name.99.damaged, 100 in all.
    // rename_no_replace never overwrites, and once all 100 fail it gives up and leaves the copy
    // where it is.
    for (int n = 1; platform::rename_no_replace(copy, aside) != platform::NoReplace::placed; ++n) {
        if (n > 99) return false;
        aside = copy + "." + std::to_string(n) + ".damaged";
    }
    // sum is passed as the kept sum, so both the original read now and the new copy must match the
    // sound sum.
    const CopyAttempt attempt =
        copy_backup(platform::path_join(backups_folder_path(data_dir), name), place, sum);
    return attempt.result == CopyResult::copied || attempt.result == CopyResult::already_there;
}

}  // namespace

std::vector<BackupCheck> check_all_backups(
    const std::string& data_dir, const std::function<void(std::size_t, std::size_t)>& progress) {
    // The place is loaded once for the whole run; with none, each check keeps no_place and nothing
    // in a place is read.
    auto place = load_copy_place(profile_folder_path(data_dir));
    const std::vector<std::string> names = backup_names(data_dir);
    std::vector<BackupCheck> checks;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (progress) progress(i, names.size());
        BackupCheck check{names[i], check_backup_sum(data_dir, names[i]), CopyState::no_place};
        if (place) {
            // The reference is the kept sum when there is one, else the sum just found in the
            // original.
            const auto& reference =
                check.original.expected ? check.original.expected : check.original.found;
            int error = 0;
            auto copy = platform::sum_of_file(platform::path_join(*place, names[i]), &error);
            // Any error reading the copy counts as waiting; with no reference at all, a readable
            // copy counts as copied.
            check.copy = !copy                               ? CopyState::waiting
                         : !reference || *copy == *reference ? CopyState::copied
                                                             : CopyState::damaged;
            // A damaged copy is remade only over a sound original or one with no sum yet. A
            // missing reference never gives damaged, so *reference below always has a value.
            const bool original_sound = check.original.state == SumState::sound ||
                                        check.original.state == SumState::no_sum_yet;
            if (check.copy == CopyState::damaged && original_sound) {
                check.copy_remade = remake_copy(data_dir, *place, names[i], *reference);
                // copy becomes copied only if the new copy was made or was found matching.
                if (check.copy_remade) check.copy = CopyState::copied;
            }
        }
        checks.push_back(std::move(check));
    }
    if (progress) progress(names.size(), names.size());
    return checks;
}

}  // namespace tarno_vesk
