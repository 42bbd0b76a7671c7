#include "bridge/backups.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "bridge/backup_sums.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "settings/config.hpp"
#include "shell/data_dir.hpp"
#include "text/unicode.hpp"

namespace tarno_vesk {
namespace {

// Backups are written under this name first and only renamed once complete and flushed.
constexpr std::string_view TEMP_PREFIX = ".tarno-vesk-backup-";

// A backup up to this size is kept in memory until it is saved; past it, it goes on into the
// temporary file, in writes of about this size.
constexpr std::size_t SPILL_SIZE = 1 << 20;

}  // namespace

std::string backups_folder_path(const std::string& data_dir) {
    return platform::path_join(data_dir, "backups");
}

std::string backup_file_name(std::string_view stamp, unsigned counter) {
    std::string name = "tarno-vesk-backup-";
    name.append(stamp);
    if (counter > 0) {
        name += '-';
        name += std::to_string(counter);
    }
    name += ".json";
    return name;
}

std::optional<std::string> write_backup_file(const std::string& folder, std::string_view json,
                                             std::string_view stamp, int* error) {
    platform::remove_stale_temp_files(folder, TEMP_PREFIX);
    return platform::publish_new_file(
        folder, TEMP_PREFIX, json,
        [&](unsigned counter) { return backup_file_name(stamp, counter); }, error);
}

void remove_stale_backup_files(const std::string& data_dir) {
    platform::remove_stale_temp_files(backups_folder_path(data_dir), TEMP_PREFIX);
}

BackupSave save_backup_file(const std::string& data_dir, std::string_view json,
                            const platform::Clock& clock) {
    BackupWriter writer(data_dir, clock);
    writer.append(json.data(), json.size());
    return writer.save();
}

BackupWriter::BackupWriter(std::string data_dir, platform::Clock clock)
    : data_dir_(std::move(data_dir)),
      clock_(std::move(clock)),
      folder_(backups_folder_path(data_dir_)) {}

BackupWriter::~BackupWriter() {
    file_.reset();  // an unsaved temporary file goes
    if (saved_) return;
    for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder) {
        platform::remove_empty_folder(*folder);
    }
}

json::StringSink BackupWriter::sink() {
    return {[this] { clear(); },
            [this](const char* data, std::size_t size) { append(data, size); }};
}

void BackupWriter::clear() {
    truncate(0);
}

void BackupWriter::checkpoint() {
    checkpoint_ = Checkpoint{size(), sum_};
}

void BackupWriter::truncate(std::size_t size) {
    if (size < this->size()) {
        if (size == 0) {
            sum_ = platform::Sha256();
        } else if (checkpoint_ && checkpoint_->size == size) {
            sum_ = checkpoint_->sum;
        } else {
            sum_lost_ = true;
        }
    }
    if (size >= written_) {
        buffer_.resize(std::min(buffer_.size(), size - written_));
        return;
    }
    buffer_.clear();
    if (file_) file_->truncate(size);
    written_ = size;
}

void BackupWriter::append(const char* data, std::size_t size) {
    sum_.update(std::string_view(data, size));
    if (no_room_) {
        written_ += size;
        return;
    }
    if (buffer_.size() + size < SPILL_SIZE) {
        if (buffer_.size() + size > buffer_.capacity()) {
            buffer_.reserve(
                std::min(SPILL_SIZE, std::max(buffer_.size() + size, 2 * buffer_.size())));
        }
        buffer_.append(data, size);
        return;
    }
    if (!spill() || (size >= SPILL_SIZE && !room_for(size))) {
        if (no_room_) written_ += size;  // counted, for the room it would have needed
        return;                          // the failure is kept for save()
    }
    if (size >= SPILL_SIZE) {
        file_->write(std::string_view(data, size));
        written_ += size;
    } else {
        buffer_.append(data, size);
    }
}

bool BackupWriter::room_for(std::size_t more) {
    // Measured once, before the first byte: from then on the file itself takes the room.
    if (space_) no_room_ = no_room_for(size() + more, space_->free, space_->total);
    if (!no_room_) return true;
    file_.reset();  // what was written goes at once
    written_ = size();
    buffer_.clear();
    return false;
}

bool BackupWriter::spill() {
    if (no_room_) return false;
    if (!file_) {
        // The folders this makes are noted, so that a backup never saved leaves none behind.
        for (const std::string& folder : {data_dir_, folder_}) {
            if (!platform::is_folder(folder)) made_folders_.push_back(folder);
        }
        platform::create_dir_all(folder_);
        file_ = std::make_unique<platform::NewFile>(folder_, TEMP_PREFIX);
        // A folder that cannot be written in says so itself; only one that can is measured.
        if (file_->error() == 0) space_ = platform::disk_space(folder_);
    }
    if (!room_for(0)) return false;
    const bool written = file_->write(buffer_);
    written_ += buffer_.size();
    buffer_.clear();
    return written;
}

BackupSave BackupWriter::save() {
    if (saved_) return {};
    saved_ = true;
    spill();
    if (no_room_) {
        // What it needs is told with its whole size, counted to its end.
        no_room_ = no_room_for(size(), space_->free, space_->total);
        return {BackupFailure{platform::WriteProblem::no_space, ENOSPC, folder_, no_room_},
                {},
                {},
                {},
                {},
                {}};
    }
    const std::string stamp = platform::local_time(clock_(), BACKUP_STAMP_FORMAT);
    auto written =
        file_->publish([&](unsigned counter) { return backup_file_name(stamp, counter); });
    if (!written) {
        const int error = file_->error();
        file_.reset();
        return {BackupFailure{platform::write_problem_of(error), error, folder_, {}},
                {},
                {},
                {},
                {},
                {}};
    }
    const std::string name = written->substr(written->find_last_of('/') + 1);
    platform::FileSum sum{size(), sum_.hex()};
    if (sum_lost_) {
        // Only where decoding went back to a point no sum was kept for, which it never does
        // for a backup it accepts; the file is read once rather than its sum left wrong.
        sum = platform::sum_of_file(*written).value_or(platform::FileSum{});
    }
    // A sum that cannot be kept costs the backup nothing: it gets one when first checked.
    keep_backup_sum(profile_folder_path(data_dir_), {name, sum});
    std::optional<LowRoom> low;
    if (auto space = platform::disk_space(folder_)) low = low_room(space->free, space->total);

    ConfigUpdate listing = update_config(
        data_dir_,
        [&](DesktopConfig& config) {
            config.backups.push_back(to_valid_utf8(*written));  // the file is UTF-8 only
            if (config.backups.size() > MAX_BACKUP_ENTRIES) {
                config.backups.erase(config.backups.begin(),
                                     config.backups.end() - static_cast<long>(MAX_BACKUP_ENTRIES));
            }
            return true;
        },
        clock_);
    return {std::nullopt, std::move(listing), std::move(*written), stamp, std::move(sum), low};
}

}  // namespace tarno_vesk
